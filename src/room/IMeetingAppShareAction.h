#pragma once

#include <cstdint>

#include "core/IAction.h"
#include "kx/IVncComponents.h"
#include "records/RoomUserInfo.h"

namespace meetingcore {

// What sharing the screen asks of the screen-share host: how it shares (share mode, sound,
// quality bias) and what it starts with.
struct AppShareHostParam {
    kx::VncHostParam host;
    kx::VncStartData start;

    bool WithAudio() const { return host.bShareSound != 0; }
};

class IMeetingAppShareNotify {
public:
    virtual ~IMeetingAppShareNotify() = default;
    virtual void OnUserAppShareStarted(uint32_t userId, const AppShareState& share) = 0;
    virtual void OnUserAppShareEnded(uint32_t userId) = 0;
    // A remote-control request or answer.
    virtual void OnVncControl(uint32_t srcUserId, uint32_t dstUserId, uint8_t state) = 0;
};

// Sharing the local screen and viewing the other participants' screen shares.
class IMeetingAppShareAction : public IAction<IMeetingAppShareNotify> {
public:
    // Screen-share audio channel.
    static constexpr uint8_t kScreenAudioId = 253;

    // Asks the sharer `dstUserId` for remote control.
    virtual void QueryVncControl(uint32_t dstUserId, uint8_t state) = 0;
    // Answers a remote-control request of `dstUserId`.
    virtual void AllowVncControl(uint32_t dstUserId, uint8_t state) = 0;
    // Hosting and viewing need the meeting's screen-share component; without it they answer
    // false and publish nothing.
    virtual bool StartAppShare(const AppShareHostParam& param, int32_t value) = 0;
    virtual bool UpdateAppShare(const AppShareHostParam& param, bool announce) = 0;
    virtual void StopAppShare() = 0;
    // Shows `userId`'s shared screen in window `value1` at zoom `value2` (percent, 0 = fit).
    virtual bool StartViewAppShare(uint32_t userId, int32_t value1, int32_t value2) = 0;
    virtual bool SetViewValue(int32_t value) = 0;
    virtual void StopViewAppShare(uint32_t userId) = 0;
    // Answers the audio channel the sharer's screen-share audio is received on.
    virtual uint8_t RecvVncAudio(uint32_t userId, uint8_t audioId, bool on) = 0;
};

}  // namespace meetingcore
