/*
 * Turns the monitor JSON reports into a table of the latest quality values per stream. ParseReport
 * walks the document and finds every object with a sender or receiver id. It keys that object's
 * values by title, section and ids, then merges them under the mutex, replacing older values.
 * Start registers this object as the source's sink and Stop unregisters it once.
 */
#include "av/AVMonitorData.h"

#include <rapidjson/document.h>

#include <vector>

#include "base/Trace.h"

namespace meetingcore {
namespace {

using Entry = std::pair<StreamKey, StreamQuality>;

// Numbers become decimal text, so "suid": 7 and "suid": "7" give the same key; missing members and
// other types give an empty string.
std::string TextOf(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd()) {
        return {};
    }
    if (member->value.IsString()) {
        return member->value.GetString();
    }
    // Signed is tried first, so only values above the int64 range reach the unsigned branch.
    if (member->value.IsInt64()) {
        return std::to_string(member->value.GetInt64());
    }
    if (member->value.IsUint64()) {
        return std::to_string(member->value.GetUint64());
    }
    return {};
}

template <class T>
void Read(const rapidjson::Value& object, const char* name, T& out) {
    const auto member = object.FindMember(name);
    if (member != object.MemberEnd() && member->value.IsNumber()) {
        out = static_cast<T>(member->value.GetDouble());
    }
}

bool IsStream(const rapidjson::Value& value) {
    // Either id alone makes an object a stream entry.
    return value.IsObject() && (value.HasMember("suid") || value.HasMember("duid"));
}

// Collects the stream entries of `value` (an entry, or an array or object of entries).
void Collect(const rapidjson::Value& value, const std::string& title, const std::string& section,
             std::vector<Entry>& out) {
    // A stream entry ends the walk: objects nested inside it are not searched.
    if (IsStream(value)) {
        StreamQuality quality;
        Read(value, "frmr", quality.frameRate);
        Read(value, "pktlr", quality.lossRate);
        Read(value, "jitter", quality.jitter);
        Read(value, "totsb", quality.bytesSent);
        Read(value, "totrb", quality.bytesReceived);
        out.push_back({{title, section, TextOf(value, "suid"), TextOf(value, "duid"),
                        TextOf(value, "mtype"), TextOf(value, "mid")},
                       quality});
        return;
    }
    if (value.IsArray()) {
        for (const auto& item : value.GetArray()) {
            Collect(item, title, section, out);
        }
        return;
    }
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            // JSON member names are always strings, so GetString is valid here.
            const std::string name = member.name.GetString();
            const bool isSection =
                name == "sqos" || name == "rqos" || name == "acrst" || name == "vcrst";
            // Only the four section names change the section; other members pass on the one they
            // sit in. E.g. {"sqos":{"a":[{"suid":"1","duid":"2","frmr":25}]}} yields key (title,
            // "sqos", "1", "2", "", "") with frame rate 25.
            Collect(member.value, title, isSection ? name : section, out);
        }
    }
}

}  // namespace

kx::KXRESULT AVMonitorData::Start() {
    if (!source_) {
        return kx::KX_E_FAIL;
    }
    const kx::KXRESULT hr = source_->StartMonitor(this);
    // started_ follows the source's answer, so Stop after a failed Start calls nothing.
    started_ = kx::KX_SUCCEEDED(hr);
    return hr;
}

kx::KXRESULT AVMonitorData::Stop() {
    // Without a source, or before a successful Start, this answers KX_OK and calls nothing, so
    // repeated Stops, including the destructor's, do nothing.
    if (!source_ || !started_) {
        return kx::KX_OK;
    }
    started_ = false;
    return source_->StopMonitor();
}

void AVMonitorData::OnMonitorReport(const char* report, int length) {
    // Null reports and non-positive lengths are ignored; the text need not be null-terminated, as
    // its length is passed on.
    if (report && length > 0) {
        ParseReport({report, static_cast<size_t>(length)});
    }
}

bool AVMonitorData::ParseReport(std::string_view report) {
    rapidjson::Document doc;
    doc.Parse(report.data(), report.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        KX_TRACE("AVMonitorData::ParseReport not a report.\n");
        return false;
    }
    const std::string title = TextOf(doc, "title");
    std::vector<Entry> entries;
    // Parsing and walking happen outside the lock; only the merge holds it.
    Collect(doc, title, {}, entries);
    std::lock_guard lock(mutex_);
    for (auto& [key, quality] : entries) {
        // A key seen twice in one report keeps its later values. Keys are never removed, so
        // streams from older reports stay.
        streams_[key] = quality;
    }
    return true;
}

std::map<StreamKey, StreamQuality> AVMonitorData::Streams() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers read it without holding the mutex.
    return streams_;
}

}  // namespace meetingcore
