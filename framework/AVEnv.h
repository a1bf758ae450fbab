#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "ListenerSet.h"
#include "MediaStatsRegistry.h"
#include "PacedThread.h"
#include "RefCounted.h"
#include "kx/IAVEnv.h"

namespace kx::framework {

// The audio and video environment: the screen-lock switch, and the monitor-data source whose
// thread reports the media streams to its sink about once a second. Until the meeting's media
// exist the environment knows no stream, so a report is {"title":"aci","streams":[]}; once a
// media processor of the same framework runs, each of its streams is listed with its "sqos"
// (sent) or "rqos" (received) section.
class AVEnv final : public RefCounted<IAVEnv, IAVMonitorDataSource> {
public:
    static constexpr std::string_view kEmptyReport = R"({"title":"aci","streams":[]})";

    AVEnv() = default;
    explicit AVEnv(std::shared_ptr<MediaStatsRegistry> media) : media_(std::move(media)) {}

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int SetScreenLocked(bool locked) override;
    bool IsScreenLocked() override { return screenLocked_; }
    int GetState() override { return monitoring_ ? 1 : 0; }

    int StartMonitor(IAVMonitorSink* sink) override;
    int StopMonitor() override;

private:
    ~AVEnv() override;

    void MonitorLoop(PacedThread& thread);

    const std::shared_ptr<MediaStatsRegistry> media_;
    std::atomic<bool> screenLocked_{false};
    std::atomic<bool> monitoring_{false};
    ListenerSet<IAVMonitorSink> sink_;
    ThreadSlot monitor_;
};

}  // namespace kx::framework
