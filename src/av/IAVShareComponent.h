#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "av/LocalVideoInfo.h"
#include "av/RenderNotifyUtil.h"
#include "base/WString.h"
#include "kx/IKspConnection.h"
#include "kx/IMediaGrabber.h"
#include "kx/IMediaProcessor.h"
#include "kx/IVideoCapture.h"
#include "records/AudioParam.h"
#include "records/RecordRequest.h"
#include "records/RoomUserInfo.h"
#include "records/VideoDeviceConfig.h"
#include "records/VideoView.h"

namespace meetingcore {

class IAudioDeviceChangeNotify;
class IMediaDataInput;
class IVNCDataSinkNotify;
class IMeetingDataContainer;
class IVideoDeviceChangeNotify;
class PumpHandler;

// Hears how the login to the media processor went.
class IAVMPLoginNotify {
public:
    // 0 logged in, 4097 the media connection was not usable.
    virtual void OnAVMPLogin(int status) = 0;
    // A later notice of the media connection (2: lost).
    virtual void OnAVMPNotify(int value) = 0;

protected:
    ~IAVMPLoginNotify() = default;
};

// The audio and video of one meeting: the media processor login, receiving each remote user's
// audio and video, the views, and the meeting's copies of the device settings. Called on the
// meeting's pump.
class IAVShareComponent {
public:
    // Login states.
    static constexpr int kLoginNone = -1;
    static constexpr int kLoginDone = 0;
    static constexpr int kLoginFailed = 4097;
    // Answered by the recording operations while the meeting has no stream manager.
    static constexpr int kNoStreamManager = 100000;

    virtual ~IAVShareComponent() = default;

    virtual kx::KXRESULT Init(PumpHandler* owner, IMeetingDataContainer* container) = 0;
    virtual bool LoginMultiAVMP(kx::IKspConnection* connection, IAVMPLoginNotify* notify) = 0;
    virtual void LogoutMultiAVMP() = 0;
    virtual void SetAllVideoBackground(intptr_t window, bool background) = 0;
    virtual kx::IAudioComponent* GetAudioComponent() = 0;
    // State 2 receives, anything else stops. True when the media processor was asked.
    virtual bool RecvAudio(uint32_t userId, const RoomUserInfo* info, int state, uint8_t mediaId,
                           int flag) = 0;
    virtual int PauseAudio(uint32_t userId, uint8_t mediaId, bool pause) = 0;
    virtual void SetAudioDeviceParam(const AudioParam& param) = 0;
    virtual void SetEnableCapDevice(bool enable) = 0;
    virtual void SetCapVolume(int volume) = 0;
    virtual bool SelectCapDevice(int index, int explicitly) = 0;
    virtual void SetEnablePlayDevice(bool enable) = 0;
    virtual void SetPlayVolume(int volume) = 0;
    virtual bool SelectPlayDevice(int index, int explicitly) = 0;
    virtual void SetPlaySoftMute(bool mute) = 0;
    virtual void RestartAudioDevice() = 0;
    virtual void RestartAudioCapture() = 0;
    virtual int GetAudioDeviceIndexByName(const WBASELIB::WString& name, bool capture) = 0;
    virtual kx::IVideoRenderManager* GetRemoteRenderManager() = 0;
    virtual bool CreateLocalVideoView(VideoView* view, int argument) = 0;
    virtual bool CreateRemoteVideoView(VideoView* view, int argument) = 0;
    virtual bool SetRenderNotify(const VideoView& view,
                                 const RenderNotifyRegistration& registration) = 0;
    virtual bool DestroyVideoView(VideoView* view, int flag) = 0;
    virtual bool SetVideoViewPos(VideoView* view, const ViewRect& rect) = 0;
    virtual bool ShowVideoView(VideoView* view, bool show) = 0;
    virtual bool SetVideoDisplayMode(VideoView* view, int mode) = 0;
    virtual bool UpdateDraw(VideoView* view) = 0;
    virtual bool RecvVideo(VideoView* view, int state) = 0;
    virtual bool PauseVideo(VideoView* view, bool pause) = 0;
    virtual void SetEnableVideo(bool enable) = 0;
    virtual void SetDefaultVideoDevice(int cameraId) = 0;
    virtual bool SetVideoDeviceParam(int cameraId, const VideoDeviceConfig& config) = 0;
    virtual int GetDefaultVideoDevice() = 0;
    virtual LocalVideoInfo CopyVideoInfo() = 0;
    virtual kx::IVideoCapture* GetVideoComponent(int cameraId) = 0;
    // Plays a media file into the meeting (media id 240): what the file holds in `info`. A file
    // that cannot be played, or has neither audio nor video, answers false and sends nothing.
    virtual bool StartMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) = 0;
    // Pause or resume (kx::kMediaGrabberPause, kMediaGrabberResume); the grabber's state after it.
    virtual bool MediaGrabberRequest(int request, kx::MediaGrabberInfo* info) = 0;
    virtual bool StartNextMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) = 0;
    virtual void StopMediaShare() = 0;
    virtual void ApplyMediaShareParam() = 0;
    // The shared file's sound volume, 1-100.
    virtual bool SetMediaVolume(int volume) = 0;
    // Pictures for recording and live push (media type 3 for the screen): to the stream
    // manager's input; kNoStreamManager while the meeting has none.
    virtual int InputMediaData(int mediaType, uint8_t mediaId, int width, int height,
                               uint32_t byteCount, const uint8_t* data) = 0;
    // A whiteboard page (ARGB) for the live push's whiteboard stream; kNoStreamManager while the
    // meeting has no stream manager.
    virtual int InputWhiteBoardData(int width, int height, uint32_t byteCount,
                                    const uint8_t* data) = 0;
    // The whiteboard stream (kind 6) on or off; false without a stream manager.
    virtual bool SetWhiteBoardStream(bool on, int width, int height) = 0;
    // The stream manager's input (none clears); the screen-share data sink is switched on while
    // there is one.
    virtual void SetMediaDataInput(IMediaDataInput* input) = 0;
    virtual void SetVNCDataSinkNotify(IVNCDataSinkNotify* notify) = 0;
    // The recording and live-push pass-throughs to the stream manager; they answer the
    // defaults of a meeting without one (kNoStreamManager, 0, empty).
    virtual void ReportRecvStream(uint32_t userId, int mediaType, uint8_t mediaId,
                                  bool receiving) = 0;
    // Restarts playback on the meeting's play device, hands the media processor to the stream
    // manager and starts its recording: 0, or the stream manager's failure.
    virtual int StartRecord(const RecordRequest& request) = 0;
    virtual void StopRecord() = 0;
    virtual void PauseRecord() = 0;
    virtual void RestoreRecord() = 0;
    virtual int GetRecordState() = 0;
    virtual WBASELIB::WString GetRecordFile() = 0;
    virtual int GetRecordTime() = 0;
    // (state, file, result) whenever the recording's state changes; called on any thread.
    virtual void SetRecordListener(std::function<void(int, const WBASELIB::WString&, int)> l) = 0;
    // 0 when the helper was asked; `result` hears its answer, `end` the end of a running push
    // that was not stopped here.
    virtual int StartPushLive(const LivePushRequest& request, std::function<void(int)> result,
                              std::function<void(int)> end) = 0;
    virtual void StopPushLive() = 0;
    virtual int GetPushLiveState() = 0;
    virtual int GetPushLiveTime() = 0;
    // The meeting's listeners of the local device changes (none clears).
    virtual void SetAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) = 0;
    virtual void SetVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) = 0;

    // Switches sending of a local source (audio 0, or a camera) on or off.
    virtual int SetSourceSend(int mediaType, uint8_t mediaId, bool send) = 0;
    // Login state (kLoginNone, kLoginDone, kLoginFailed).
    virtual int GetLoginStatus() const = 0;
    // The counters of the streams sent and received, none without the media processor.
    virtual std::vector<kx::MediaStreamStats> GetStreamStats() = 0;
};

}  // namespace meetingcore
