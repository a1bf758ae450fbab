/*
 * Routes WBASELIB traces to the framework's log. Attach gets the log manager, its log object and a
 * category from a component factory and installs this object as the trace sink. WriteLine then
 * forwards each line, and Detach puts back the previous sink. The log and category are atomics, so
 * traces on other threads read them without a lock.
 */
#include "core/FrameworkLog.h"

#include <cstdarg>
#include <string>

namespace meetingcore {
namespace {

// The format attribute lets the compiler check each call as it would a printf.
void Append(kx::ILogLineWriter* writer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void Append(kx::ILogLineWriter* writer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writer->Format(format, args);
    va_end(args);
}

}  // namespace

kx::KXRESULT FrameworkLog::Attach(kx::IComponentFactory* factory) {
    // A second Attach first undoes the first, so previous_ ends up as the sink from before both.
    Detach();
    if (!factory) {
        return kx::KX_E_POINTER;
    }
    kx::KXPtr<kx::ILogManager> manager;
    const kx::KXRESULT hr = factory->QueryInterface(kx::IID_ILogManager, manager.PutVoid());
    if (kx::KX_FAILED(hr) || !manager) {
        return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
    }
    kx::ILogObject* log = manager->GetLogObject();
    kx::LogCategory* category = manager->GetCategory(kCategory, kx::kLogToFile, 2, 0);
    if (!log || !category) {
        return kx::KX_E_INVALIDARG;
    }
    manager_ = std::move(manager);
    log_ = log;
    category_ = category;
    previous_ = WBASELIB::GetTraceSink();
    // The sink is installed only after log and category are stored.
    WBASELIB::SetTraceSink(this);
    return kx::KX_OK;
}

void FrameworkLog::Detach() {
    if (!manager_) {
        return;
    }
    if (WBASELIB::GetTraceSink() == this) {
        WBASELIB::SetTraceSink(previous_);
    }
    previous_ = nullptr;
    category_ = nullptr;
    // The exchange makes later WriteLine calls see no log before the flush runs.
    if (kx::ILogObject* log = log_.exchange(nullptr)) {
        log->Flush();
    }
    manager_.Reset();
}

int FrameworkLog::Level() {
    kx::ILogObject* log = log_.load();
    kx::LogCategory* category = category_.load();
    return log && category ? log->GetLevel(category) : WBASELIB::kTraceLevel + 1;
}

void FrameworkLog::WriteLine(int level, const char* file, int line, std::string_view text) {
    kx::ILogObject* log = log_.load();
    kx::LogCategory* category = category_.load();
    if (!log || !category) {
        return;
    }
    kx::ILogLineWriter* writer = log->OpenLine(category, level, file, line);
    if (!writer) {
        return;
    }
    // "%.*s" writes exactly text.size() bytes, because a string_view need not be terminated.
    Append(writer, "%.*s", static_cast<int>(text.size()), text.data());
    writer->End(1);
}

}  // namespace meetingcore
