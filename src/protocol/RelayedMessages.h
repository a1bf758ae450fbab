/*
 * Declares the relayed-message codec: the wrapper command number, the message ids, the typed body
 * each id decodes to, the Destination a writer addresses, and the write and read functions. A
 * sender fills an empty command element with one Write function, which builds the wrapper through
 * WriteWrapper and then the body. A receiver passes the command element to Read, which returns a
 * TransDataMsg whose body is one of the aliases below, or nothing. The audio and video-config body
 * functions are exported so that other code can share their layout.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "records/AudioParam.h"
#include "records/VideoDeviceConfig.h"
#include "base/Guid.h"
#include "protocol/MeetingServerMessages.h"
#include "records/ManualRollCallType.h"
#include "records/RemoteAudioParam.h"
#include "records/RemoteConfigVideoParam.h"
#include "records/RemotePTZCameraParam.h"
#include "records/RemoteVideoParam.h"
#include "records/VoteInfo.h"

// Messages the participants relay to each other through the meeting server (command 6700):
// the wrapper names the sender, the addressees and, in its "msg" element, the message id.
namespace meetingcore::RelayedMessages {

// WriteWriter-independent: WriteWrapper sets this as the command id of every relayed message.
inline constexpr uint16_t kTransDataCommand = 6700;

// The value sits in the id attribute of the wrapper's msg element. Read drops Unused outright. The
// query and watermark ids have no body reader and arrive with no typed body.
enum Id : int32_t {
    ScreenShareControl = 6701,
    CameraControl = 6702,
    SetVideoParam = 6705,
    FileRecvState = 6706,
    VirtualVideoDevice = 6707,
    QueryCameraParam = 6708,
    CameraParams = 6709,
    SetCameraParam = 6710,
    QueryAudioParam = 6718,
    AudioDevices = 6719,
    VideoParams = 6720,
    StartRollCall = 6721,
    StopRollCall = 6722,
    RollCallAnswer = 6723,
    ManualRollCall = 6724,
    SetAudioParam = 6735,
    QueryVideoParam = 6737,
    Unused = 6738,
    StartVote = 6739,
    StopVote = 6740,
    CloseVote = 6741,
    VoteResult = 6742,
    VoteAnswer = 6743,
    WaterMarkQuery = 6748,
    WaterMarkAnswer = 6749,
};

// Typed bodies, by message id.
using ScreenShareControlMsg = SessionMsgSingleData<uint8_t>;            // 6701: state
using CameraControlMsg = SessionMsgMultiData<uint8_t, uint8_t>;         // 6702: (cmd, camera)
using SetVideoParamMsg = SessionMsgSingleData<RemoteConfigVideoParam>;  // 6705
using FileRecvStateMsg = SessionMsgMultiData<WBASELIB::Guid, uint8_t>;  // 6706
using VirtualVideoDeviceMsg = SessionMsgSingleData<uint32_t>;           // 6707
using CameraParamsMsg = SessionMsgSingleData<std::vector<RemotePTZCameraParam>>;  // 6709
using SetCameraParamMsg = SessionMsgSingleData<RemotePTZCameraParam>;             // 6710
using AudioDevicesMsg = SessionMsgSingleData<RemoteAudioParam>;                   // 6719
using VideoParamsMsg = SessionMsgSingleData<RemoteVideoParam>;                    // 6720
using StartRollCallMsg = SessionMsgMultiData<WBASELIB::Guid, uint32_t>;  // 6721: (id, duration)
using RollCallMsg = SessionMsgSingleData<WBASELIB::Guid>;                // 6722, 6723
using ManualRollCallMsg = SessionMsgMultiData<WBASELIB::Guid, ManualRollCallType>;  // 6724
using SetAudioParamMsg = SessionMsgSingleData<AudioParam>;                          // 6735
using VoteMsg = SessionMsgSingleData<VoteInfo>;                                     // 6739, 6742
using VoteIdMsg = SessionMsgSingleData<uint32_t>;                                   // 6740, 6741
using VoteAnswerMsg = SessionMsgMultiData<uint32_t, int32_t, std::vector<VoteItemResult>>;  // 6743

// Where a relayed message goes: one user (0 for the messages addressed to everyone), or a
// list of users.
struct Destination {
    // Read by WriteWrapper only when isList is false.
    uint32_t user = 0;
    // Read only when isList is true. An empty list writes an empty DstUserList.
    std::vector<uint32_t> users;
    // Chooses which of the two fields WriteWrapper writes. The factories below set it and leave
    // the other field at its default.
    bool isList = false;

    // One leaves users empty. List sets user to 0 and takes the ids by value, moving them in.
    static Destination One(uint32_t id) { return Destination{id, {}, false}; }
    static Destination List(std::vector<uint32_t> ids) {
        return Destination{0, std::move(ids), true};
    }
};

// Writes the wrapper's fields and answers the "msg" element the body goes into.
TiXmlElement* WriteWrapper(TiXmlElement* cmd, uint32_t source, const Destination& to, int32_t id);

// Writers: each fills an empty "cmd" element, traces it and answers true.
bool WriteScreenShareControl(TiXmlElement* cmd, uint32_t source, uint32_t to, uint8_t state);
bool WriteCameraControl(TiXmlElement* cmd, uint32_t source, uint32_t to, uint8_t command,
                        uint8_t camera);
bool WriteSetVideoParam(TiXmlElement* cmd, uint32_t source, uint32_t to,
                        const RemoteConfigVideoParam& p);
bool WriteFileRecvState(TiXmlElement* cmd, uint32_t source, uint32_t to, const WBASELIB::Guid& file,
                        uint8_t state);
bool WriteVirtualVideoDevice(TiXmlElement* cmd, uint32_t source, uint32_t to, uint32_t device);
// 6708, 6718, 6737 and 6748 (to 0) carry no fields.
bool WriteQuery(TiXmlElement* cmd, uint32_t source, uint32_t to, Id id);
bool WriteCameraParams(TiXmlElement* cmd, uint32_t source, uint32_t to,
                       const std::vector<RemotePTZCameraParam>& cameras);
bool WriteSetCameraParam(TiXmlElement* cmd, uint32_t source, uint32_t to,
                         const RemotePTZCameraParam& p);
bool WriteAudioDevices(TiXmlElement* cmd, uint32_t source, uint32_t to, const RemoteAudioParam& p);
bool WriteVideoParams(TiXmlElement* cmd, uint32_t source, uint32_t to, const RemoteVideoParam& p);
bool WriteStartRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                        const WBASELIB::Guid& rollCall, uint32_t duration);
bool WriteStopRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                       const WBASELIB::Guid& rollCall);
bool WriteRollCallAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to,
                         const WBASELIB::Guid& rollCall);
bool WriteManualRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                         const WBASELIB::Guid& rollCall, ManualRollCallType type);
bool WriteSetAudioParam(TiXmlElement* cmd, uint32_t source, uint32_t to, const AudioParam& p);
bool WriteStartVote(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                    const VoteInfo& vote);
bool WriteStopVote(TiXmlElement* cmd, uint32_t source, uint32_t voteId);   // to 0
bool WriteCloseVote(TiXmlElement* cmd, uint32_t source, uint32_t voteId);  // to 0
bool WriteVoteResult(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                     const VoteInfo& vote);
bool WriteVoteAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to, uint32_t voteId,
                     int32_t giveUp, const std::vector<VoteItemResult>& answers);
bool WriteWaterMarkAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to);

// The bodies shared by several messages.
void WriteAudioParamBody(TiXmlElement* msg, const AudioParam& p);
// Never fails. Absent fields take fallbacks, and AudioEngine defaults to 1.
AudioParam ReadAudioParamBody(const TiXmlElement* msg);
void WriteVideoConfigBody(TiXmlElement* msg, const VideoDeviceConfig& c);
// Always sets AutoAdjust to 1, whatever the element holds.
VideoDeviceConfig ReadVideoConfigBody(const TiXmlElement* msg);

// Reads a 6700 wrapper into a TransDataMsg; none when it is dropped.
std::shared_ptr<SessionMsg> Read(const TiXmlElement* cmd);

}  // namespace meetingcore::RelayedMessages
