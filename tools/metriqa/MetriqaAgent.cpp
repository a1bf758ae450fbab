// A stand-in for the usage-statistics agent: it sends nothing anywhere and appends each call it
// receives as one JSON line to Statistics/metriqa-events.jsonl under the store folder (the
// client's data folder).
#include "metriqa/MetriqaAgent.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Process-wide state shared by every exported call. Each field is read or written only while
// `mutex` is held. `linkTest` holds the one pending callback thread, which later calls join before
// they start another.
struct AgentState {
    std::mutex mutex;
    std::filesystem::path file;
    // Set by a successful OnAppStart and cleared by Release. Until it is set, Record writes
    // nothing.
    bool started = false;
    // Cleared by Enable(false) only after that call has written its own line.
    bool enabled = true;
    // The config URL given to SetHomePageUrl. Whether it is empty is the only thing that decides
    // the code the link test reports.
    std::string configHome;
    std::thread linkTest;
};

// A function-local static, so the state is built on first use (initialisation is thread-safe in
// C++11) and lives until the process exits.
AgentState& State() {
    static AgentState state;
    return state;
}

// A null value becomes an empty JSON string, so a missing argument never stops the line from being
// written.
void Text(Writer& w, const char* key, const char* value) {
    w.Key(key);
    w.String(value ? value : "");
}

// Writes one line: {"call": name, ...fields}. Only after a start, while enabled.
template <typename Fields>
void Record(const char* call, Fields fields) {
    // The whole line is built and appended under the lock, so lines from concurrent calls never
    // interleave in the file.
    AgentState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.started || !s.enabled || s.file.empty()) {
        return;
    }
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("time");
    // Wall-clock milliseconds since the system clock's epoch.
    w.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count());
    Text(w, "call", call);
    // `fields` adds the call's own keys after "time" and "call". For example, OnPostEvent("login")
    // writes {"time":…,"call":"OnPostEvent","event":"login"}.
    fields(w);
    w.EndObject();
    // The file is opened in append mode for each line and closed on return. If it cannot be
    // opened, the line is silently lost.
    std::ofstream out(s.file, std::ios::app);
    out << buffer.GetString() << '\n';
}

void JoinLinkTest(AgentState& s) {
    // The thread is moved out under the lock and joined outside it, so other calls can still take
    // the lock while the callback finishes.
    std::thread test;
    {
        std::lock_guard lock(s.mutex);
        test = std::move(s.linkTest);
    }
    if (test.joinable()) {
        test.join();
    }
}

}  // namespace

extern "C" {

void MetriqaAgent_SetStoreFolder(const char* folder) {
    AgentState& s = State();
    std::lock_guard lock(s.mutex);
    // A null or empty folder clears the path, which makes Record drop every later line until a
    // folder is set again.
    if (!folder || !*folder) {
        s.file.clear();
        return;
    }
    const std::filesystem::path statistics = std::filesystem::path(folder) / "Statistics";
    std::error_code ignored;
    // Errors are ignored here. If the folder cannot be made, the stream in Record fails to open
    // and the lines are lost.
    std::filesystem::create_directories(statistics, ignored);
    s.file = statistics / "metriqa-events.jsonl";
}

bool MetriqaAgent_OnAppStart(const char* deviceId, const char* appKey, const char* productId,
                             const char* version, void*) {
    if (!deviceId || !appKey || !productId || !version) {
        return false;
    }
    {
        AgentState& s = State();
        std::lock_guard lock(s.mutex);
        // Starting also re-enables recording, so a start that follows Enable(false) records again.
        s.started = true;
        s.enabled = true;
    }
    // Recorded after the flags are set, so this first line is itself written, given a store
    // folder.
    Record("OnAppStart", [&](Writer& w) {
        Text(w, "deviceId", deviceId);
        Text(w, "appKey", appKey);
        Text(w, "productId", productId);
        Text(w, "version", version);
    });
    return true;
}

bool MetriqaAgent_OnPostEvent(const char* name) {
    if (!name) {
        return false;
    }
    Record("OnPostEvent", [&](Writer& w) { Text(w, "event", name); });
    return true;
}

void MetriqaAgent_SetHomePageUrl(const char* collect, const char* config, const char* ops) {
    {
        AgentState& s = State();
        std::lock_guard lock(s.mutex);
        s.configHome = config ? config : "";
    }
    Record("SetHomePageUrl", [&](Writer& w) {
        Text(w, "collect", collect);
        Text(w, "config", config);
        Text(w, "ops", ops);
    });
}

void MetriqaAgent_SetDefaultAnalysisPageUrl(const char* collect) {
    Record("SetDefaultAnalysisPageUrl", [&](Writer& w) { Text(w, "collect", collect); });
}

void MetriqaAgent_OnPostClientData() {
    Record("OnPostClientData", [](Writer&) {});
}

void MetriqaAgent_Enable(bool enable) {
    // Enabling happens before the line is written and disabling after it, so both Enable(true) and
    // Enable(false) leave their own line in the file.
    if (enable) {
        std::lock_guard lock(State().mutex);
        State().enabled = true;
    }
    Record("Enable", [&](Writer& w) {
        w.Key("enable");
        w.Bool(enable);
    });
    if (!enable) {
        std::lock_guard lock(State().mutex);
        State().enabled = false;
    }
}

void MetriqaAgent_PostDeviceData(const char* deviceId, int value, const char* t0, const char* t1,
                                 const char* t2, const char* t3, const char* t4, const char* t5,
                                 const char* t6, const char* t7, const char* t8, const char* t9,
                                 const char* t10, const char* t11, const char* t12,
                                 const char* t13) {
    // The fourteen texts become one JSON array in argument order, with nulls written as empty
    // strings.
    const char* texts[] = {t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13};
    Record("PostDeviceData", [&](Writer& w) {
        Text(w, "deviceId", deviceId);
        w.Key("value");
        w.Int(value);
        w.Key("texts");
        w.StartArray();
        for (const char* text : texts) {
            w.String(text ? text : "");
        }
        w.EndArray();
    });
}

// The stand-in has no configuration centre to reach: it answers 0 when one is configured and
// -1 otherwise, from a thread of its own as the real agent does.
bool MetriqaAgent_TestConfigCenterLink(metriqa::NetworkTestCallback* callback) {
    if (!callback) {
        return false;
    }
    AgentState& s = State();
    // Any earlier link-test thread is joined first. This keeps at most one callback thread and
    // means the assignment below never overwrites a joinable std::thread, which would call
    // std::terminate.
    JoinLinkTest(s);
    Record("TestConfigCenterLink", [](Writer&) {});
    std::lock_guard lock(s.mutex);
    // Read under the same lock that SetHomePageUrl writes it under. For example, after
    // SetHomePageUrl(…, "", …) the callback receives -1.
    const int code = s.configHome.empty() ? -1 : 0;
    // The callback pointer is captured as is, so the caller must keep it alive until the callback
    // has run or Release has returned.
    s.linkTest = std::thread([callback, code] { callback->OnQueryConfigCenterServer(code); });
    return true;
}

void MetriqaAgent_Release() {
    AgentState& s = State();
    // Waits for any pending callback before recording and clearing `started`. The store folder and
    // the enabled flag are left unchanged.
    JoinLinkTest(s);
    Record("Release", [](Writer&) {});
    std::lock_guard lock(s.mutex);
    s.started = false;
}

}  // extern "C"
