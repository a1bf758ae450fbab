/*
 * Creates one spdlog logger per named category on first request and keeps each category in a
 * name-keyed map for the manager's lifetime, so returned LogCategory pointers stay valid until the
 * manager goes. OpenLine hands out heap-allocated LineWriters that gather printf-style text and
 * write it to the category's logger when End is called. Environment variables can route every
 * category to standard error and override the level of categories created later.
 */
#include "LogManager.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/TextConv.h"

namespace kx::framework {
namespace {

// spdlog rotates each category's file at 8 MiB, with kLogFiles as its file count.
constexpr std::size_t kLogFileSize = 8 * 1024 * 1024;
constexpr std::size_t kLogFiles = 3;
constexpr int kUnknownCategoryLevel = 1000;

// On only when set, non-empty and not "0": "1" or "yes" enable, "" or "0" disable.
bool EnvFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The formats come from the callers' log lines, whose macros check them against their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatV(const char* format, va_list args) {
    // vsnprintf returns the full length the text needs, so anything up to 511 characters fits the
    // stack buffer. For 600 characters it allocates 601 and formats again from the copy, because
    // the first call used up args. A negative result is a format error and gives empty text.
    char small[512];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return {};
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<std::size_t>(length));
    }
    std::string big(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    // Drops the terminating null that vsnprintf wrote into the last byte.
    big.resize(static_cast<std::size_t>(length));
    return big;
}
#pragma GCC diagnostic pop

// One line being built; writes itself to the category's logger at End.
class LineWriter final : public ILogLineWriter {
public:
    LineWriter(std::shared_ptr<spdlog::logger> logger, int level, const char* file, int line)
        : logger_(std::move(logger)), level_(level), file_(file ? file : ""), line_(line) {}

    void FormatW(const char16_t* format, va_list args) override {
        if (!format)
            return;
        // The UTF-16 format is converted to UTF-8 and formatted as a narrow printf format, so its
        // specifiers follow narrow printf rules.
        const std::string narrow = WBASELIB::ToUtf8(std::u16string_view(format));
        Format(narrow.c_str(), args);
    }
    void Format(const char* format, va_list args) override {
        if (format)
            text_ += FormatV(format, args);
    }
    // The writer deletes itself whether or not it writes, so End must be its last call, made once.
    // A write of 0 discards the line. Trailing CR and LF are trimmed because each spdlog message
    // already ends its own line.
    void End(int write) override {
        if (write && logger_) {
            while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) {
                text_.pop_back();
            }
            logger_->log(ToSpdLevel(level_), "[{}:{}] {}", file_, line_, text_);
        }
        delete this;
    }

private:
    // 0 maps to critical, 1 to err and 2 to info; any other value, negative ones included, maps to
    // debug.
    static spdlog::level::level_enum ToSpdLevel(int level) {
        switch (level) {
            case 0:
                return spdlog::level::critical;
            case 1:
                return spdlog::level::err;
            case 2:
                return spdlog::level::info;
            default:
                return spdlog::level::debug;
        }
    }

    std::shared_ptr<spdlog::logger> logger_;
    int level_;
    std::string file_;
    int line_;
    std::string text_;
};

}  // namespace

LogManager::LogManager(std::filesystem::path dataFolder)
    : logFolder_(dataFolder.empty() ? std::filesystem::path() : dataFolder / "Log") {
    // Read once here; the one shared sink then serves every category made afterwards.
    if (EnvFlag("KX_TRACE_STDERR")) {
        stderrSink_ = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    }
}

LogManager::~LogManager() {
    Flush();
}

KXRESULT LogManager::QueryInterface(const Guid& iid, void** out) {
    return Offer<ILogManager>(this, IID_ILogManager, iid, out);
}

std::shared_ptr<spdlog::logger> LogManager::MakeLogger(const std::string& name, int outputs) {
    std::vector<spdlog::sink_ptr> sinks;
    if ((outputs & kLogToFile) && !logFolder_.empty()) {
        std::error_code ec;
        // A failure to create the folder is ignored; the sink constructor then fails and the catch
        // below drops the file.
        std::filesystem::create_directories(logFolder_, ec);
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                (logFolder_ / (name + ".log")).string(), kLogFileSize, kLogFiles));
        } catch (const std::exception&) {
            // An unwritable folder leaves the category without a file.
        }
    }
    // With the shared sink in use, a category's own stderr flag adds nothing, so no line is
    // written twice.
    if (stderrSink_) {
        sinks.push_back(stderrSink_);
    } else if (outputs & kLogToStderr) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] [%t] %v");
    // The logger passes every level through, and flushes at err and above, so error lines reach
    // the file at once.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::err);
    return logger;
}

LogCategory* LogManager::GetCategory(const char* name, int outputs, int level, int) {
    if (!name || !*name) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty slot. If MakeLogger throws, the slot stays empty and a later
    // call tries again. An existing category is returned unchanged, ignoring the outputs and level
    // of later calls.
    auto& slot = categories_[name];
    if (!slot) {
        auto category = std::make_unique<LogCategory>();
        category->name = name;
        category->outputs = outputs;
        const char* forced = std::getenv("KX_LOG_LEVEL");
        // atoi turns a non-numeric KX_LOG_LEVEL into 0.
        category->level = forced && *forced ? std::atoi(forced) : level;
        try {
            category->logger = MakeLogger(name, outputs);
        } catch (const std::exception&) {
            return nullptr;
        }
        slot = std::move(category);
    }
    return slot.get();
}

int LogManager::GetLevel(const LogCategory* category) {
    return category ? category->level.load() : kUnknownCategoryLevel;
}

void LogManager::SetLevel(LogCategory* category, int level) {
    if (category)
        category->level = level;
}

ILogLineWriter* LogManager::OpenLine(const LogCategory* category, int level, const char* file,
                                     int line) {
    if (!category)
        return nullptr;
    // The nothrow new returns null when allocation fails. The writer shares ownership of the
    // logger, so it does not depend on the category's lifetime.
    return new (std::nothrow) LineWriter(category->logger, level, file, line);
}

void LogManager::Flush() {
    std::lock_guard lock(mutex_);
    for (auto& [name, category] : categories_) {
        try {
            // Each flush's exception is caught separately, so one failing logger does not stop the
            // rest.
            category->logger->flush();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace kx::framework
