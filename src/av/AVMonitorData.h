#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kx/IAVEnv.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// The latest quality values of one media stream.
struct StreamQuality {
    double frameRate = 0;       // "frmr"
    double lossRate = 0;        // "pktlr"
    double jitter = 0;          // "jitter"
    int64_t bytesSent = 0;      // "totsb"
    int64_t bytesReceived = 0;  // "totrb"
    friend bool operator==(const StreamQuality&, const StreamQuality&) = default;
};

// Which stream a value belongs to: the report's "title", the section the entry stood in
// ("sqos", "rqos", "acrst", "vcrst"; empty at the top), the entry's "suid" and "duid", and its
// "mtype" and "mid" when it has them (one user's audio and cameras are streams of their own).
struct StreamKey {
    std::string title;
    std::string section;
    std::string sender;
    std::string receiver;
    std::string mediaType{};
    std::string mediaId{};
    friend auto operator<=>(const StreamKey&, const StreamKey&) = default;
};

// Reads the environment's monitor reports (JSON) and keeps the latest values per stream.
class AVMonitorData final : public kx::IAVMonitorSink {
public:
    explicit AVMonitorData(kx::KXPtr<kx::IAVMonitorDataSource> source)
        : source_(std::move(source)) {}
    AVMonitorData(const AVMonitorData&) = delete;
    AVMonitorData& operator=(const AVMonitorData&) = delete;
    ~AVMonitorData() { Stop(); }

    kx::KXRESULT Start();
    kx::KXRESULT Stop();

    void OnMonitorReport(const char* report, int length) override;
    // False (and nothing kept) when the text is not a report.
    bool ParseReport(std::string_view report);
    std::map<StreamKey, StreamQuality> Streams() const;

private:
    kx::KXPtr<kx::IAVMonitorDataSource> source_;
    bool started_ = false;
    mutable std::mutex mutex_;
    std::map<StreamKey, StreamQuality> streams_;
};

}  // namespace meetingcore
