#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "kx/IAudioComponent.h"
#include "kx/IStreamComponents.h"
#include "records/LivePushSettings.h"

// The commands the client and the recording helper exchange: one "cmd" element per message,
// its fields as child elements with the value in "val".
namespace meetingcore::stream {

// To the helper.
inline constexpr unsigned kCmdStartRecord = 4096;
inline constexpr unsigned kCmdRecordOperation = 4098;
inline constexpr unsigned kCmdAudioFormat = 4100;
inline constexpr unsigned kCmdAddInput = 4101;
inline constexpr unsigned kCmdRemoveInput = 4102;
inline constexpr unsigned kCmdStartPushLive = 4103;
inline constexpr unsigned kCmdStopPushLive = 4104;
inline constexpr unsigned kCmdHeartBeat = 4105;
// From the helper.
inline constexpr unsigned kAnsStartRecord = 4352;
inline constexpr unsigned kAnsRecordOperation = 4354;
inline constexpr unsigned kAnsRecordTime = 4355;
inline constexpr unsigned kAnsStartPushLive = 4356;
inline constexpr unsigned kAnsAddInput = 4357;
inline constexpr unsigned kAnsRemoveInput = 4358;
inline constexpr unsigned kAnsStopPushLive = 4360;

// Record operations of 4098.
inline constexpr int kRecordStop = 0;
inline constexpr int kRecordPause = 1;
inline constexpr int kRecordRestore = 2;

// Input kinds, which are also the keys of the stream rings: audio (the meeting's mix), camera
// video, screen, shared media's sound, shared media's pictures, whiteboard, screen-share sound.
inline constexpr int kKindAudio = 1;
inline constexpr int kKindVideo = 2;
inline constexpr int kKindScreen = 3;
inline constexpr int kKindMediaAudio = 4;
inline constexpr int kKindMediaVideo = 5;
inline constexpr int kKindWhiteboard = 6;
inline constexpr int kKindScreenAudio = 7;

// The kind (and ring key) of a stream of `mediaType` and `mediaId`.
int InputKind(int mediaType, int mediaId);

// One input of a live push as the helper knows it.
struct LiveInput {
    int mediaType = 0;
    int mediaId = 0;
    int handle = 0;  // the helper's input handle (the ring key for audio inputs)
};

struct LayoutRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// Where each video input is drawn on a W x H canvas, in list order: one input fills the canvas;
// with a screen, shared media or whiteboard among them, picture-in-picture with `withShared`;
// otherwise the grid (mode 3) or picture-in-picture with `pictures`.
std::vector<LayoutRect> ComputeLayout(const std::vector<LiveInput>& videoInputs, int width,
                                      int height, const LivePushLayout& pictures,
                                      const LivePushLayout& withShared);
// The two rules on their own.
LayoutRect GridCell(int index, int count, int width, int height);
LayoutRect PictureInPicture(int index, int width, int height, const LivePushLayout& layout);

// What 4103 carries.
struct LivePushCommand {
    int contextId = 0;
    std::string url;  // UTF-8
    int width = 0;
    int height = 0;
    bool hasAudio = false;
    std::vector<int> audioInputs;      // ring keys
    std::vector<LiveInput> videoInputs;
    LivePushLayout pictures;
    LivePushLayout withShared;
};

TiXmlElement StartRecordCmd(const kx::RecorderParams& params, const std::string& fileUtf8);
TiXmlElement RecordOperationCmd(int operation);
TiXmlElement AudioFormatCmd(const kx::AudioWaveFormat& format);
TiXmlElement AddInputCmd(int contextId, uint32_t userId, int mediaType, int mediaId);
TiXmlElement RemoveInputCmd(int contextId, int inputId);
TiXmlElement StartPushLiveCmd(const LivePushCommand& command);
TiXmlElement StopPushLiveCmd(int contextId);
TiXmlElement HeartBeatCmd();

// A field's "val" as a number; `fallback` when absent or not a number.
int FieldInt(const TiXmlElement& cmd, const char* name, int fallback = 0);

}  // namespace meetingcore::stream
