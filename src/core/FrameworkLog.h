#pragma once

#include <atomic>

#include "base/Trace.h"
#include "kx/IComponentFactory.h"
#include "kx/ILogManager.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// The framework's log object and the system's "Orvanta" category, installed as the sink of
// KX_TRACE: a trace is written only when the category's level is at most 2.
class FrameworkLog final : public WBASELIB::ITraceSink {
public:
    static constexpr const char* kCategory = "Orvanta";

    FrameworkLog() = default;
    FrameworkLog(const FrameworkLog&) = delete;
    FrameworkLog& operator=(const FrameworkLog&) = delete;
    ~FrameworkLog() override { Detach(); }

    // Asks the factory for the log manager, its log object and the category, and installs
    // this object as the trace sink (keeping the sink it replaces). 0x80070057 when the
    // category cannot be had (the manager is released again); a failed query's own status
    // when there is no manager.
    kx::KXRESULT Attach(kx::IComponentFactory* factory);
    // Puts the replaced sink back (when this one is still installed) and forgets the log.
    // Traces must have stopped on other threads.
    void Detach();
    bool IsAttached() const { return category_.load() != nullptr; }

    int Level() override;
    void WriteLine(int level, const char* file, int line, std::string_view text) override;

private:
    kx::KXPtr<kx::ILogManager> manager_;
    std::atomic<kx::ILogObject*> log_{nullptr};
    std::atomic<kx::LogCategory*> category_{nullptr};
    WBASELIB::ITraceSink* previous_ = nullptr;
};

}  // namespace meetingcore
