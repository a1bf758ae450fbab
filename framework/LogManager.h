#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RefCounted.h"
#include "kx/ILogManager.h"

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace kx {

// A category of the framework's log.
struct LogCategory {
    std::string name;
    int outputs = 0;
    std::atomic<int> level{0};
    std::shared_ptr<spdlog::logger> logger;
};

namespace framework {

// The log manager and its log object: a rotating file "<category>.log" in the data folder's
// "Log" folder and, with KX_TRACE_STDERR=1 or the stderr output, a copy on standard error.
// KX_LOG_LEVEL sets the level of every category made afterwards.
class LogManager final : public RefCounted<ILogManager>, public ILogObject {
public:
    explicit LogManager(std::filesystem::path dataFolder);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    ILogObject* GetLogObject() override { return this; }
    LogCategory* GetCategory(const char* name, int outputs, int level, int flags) override;

    int GetLevel(const LogCategory* category) override;
    void SetLevel(LogCategory* category, int level) override;
    ILogLineWriter* OpenLine(const LogCategory* category, int level, const char* file,
                             int line) override;
    void Flush() override;

private:
    ~LogManager() override;
    std::shared_ptr<spdlog::logger> MakeLogger(const std::string& name, int outputs);

    const std::filesystem::path logFolder_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<LogCategory>> categories_;
    std::shared_ptr<spdlog::sinks::sink> stderrSink_;
};

}  // namespace framework
}  // namespace kx
