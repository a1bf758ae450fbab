/*
 * Runs the environment's monitor thread and answers its interfaces. StartMonitor gives the sink to
 * the listener set and runs MonitorLoop on the monitor slot. That loop wakes once a second and
 * hands the sink the media registry's report, or the empty report when no registry was given.
 * StopMonitor and the destructor stop the thread.
 */
#include "AVEnv.h"

#include <string>

namespace kx::framework {

AVEnv::~AVEnv() {
    monitor_.Stop();
}

KXRESULT AVEnv::QueryInterface(const Guid& iid, void** out) {
    return OfferBoth<IAVEnv, IAVMonitorDataSource>(IID_IAVEnv, IID_IAVMonitorDataSource, iid, out);
}

int AVEnv::SetScreenLocked(bool locked) {
    screenLocked_ = locked;
    return 0;
}

int AVEnv::StartMonitor(IAVMonitorSink* sink) {
    if (!sink)
        return -1;
    // A second start moves the reports to the new sink.
    monitor_.Stop();
    sink_.Replace(sink);
    monitoring_ = true;
    monitor_.Start([this](PacedThread& thread) { MonitorLoop(thread); });
    return 0;
}

int AVEnv::StopMonitor() {
    monitor_.Stop();
    sink_.Replace(nullptr);
    monitoring_ = false;
    return 0;
}

void AVEnv::MonitorLoop(PacedThread& thread) {
    const auto start = PacedThread::Clock::now();
    // Each deadline counts whole seconds from the start, so late wake-ups do not add up.
    // SleepUntil answering false, as when the slot is stopped, ends the loop.
    for (int second = 1;; ++second) {
        if (!thread.SleepUntil(start + std::chrono::seconds(second)))
            return;
        const std::string report = media_ ? media_->Report() : std::string(kEmptyReport);
        sink_.ForEach([&report](IAVMonitorSink* sink) {
            sink->OnMonitorReport(report.data(), static_cast<int>(report.size()));
        });
    }
}

}  // namespace kx::framework
