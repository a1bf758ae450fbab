#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kx::framework {

// A media processor as the AV environment's monitor sees it.
class IMediaStatsSource {
public:
    // Appends the processor's streams to a report's "streams" array: one object per stream,
    // {"sqos":{...}} for a sent stream, {"rqos":{...}} for a received one, each separated from
    // what is already there by a comma.
    virtual void AppendStreams(std::string& streams) = 0;

protected:
    ~IMediaStatsSource() = default;
};

// The media processors of one framework, which its AV environment reports on. Remove waits
// until a report being made no longer reads the processor.
class MediaStatsRegistry {
public:
    void Add(IMediaStatsSource* source) {
        std::lock_guard lock(mutex_);
        if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
            sources_.push_back(source);
    }
    void Remove(IMediaStatsSource* source) {
        std::lock_guard lock(mutex_);
        std::erase(sources_, source);
    }
    // {"title":"aci","streams":[...]} over every processor's streams.
    std::string Report() {
        std::string streams;
        {
            std::lock_guard lock(mutex_);
            for (IMediaStatsSource* source : sources_)
                source->AppendStreams(streams);
        }
        return R"({"title":"aci","streams":[)" + streams + "]}";
    }

private:
    std::mutex mutex_;
    std::vector<IMediaStatsSource*> sources_;
};

}  // namespace kx::framework
