#pragma once

// The usage-statistics agent library (libMetriqaAgent.so), loaded at run time by name. Its
// functions are looked up by the names below; every text is narrow (the ANSI code page).

namespace metriqa {

// The agent reports the outcome of a configuration-centre link test through this callback, on
// a thread of its own.
class NetworkTestCallback {
public:
    virtual void OnQueryConfigCenterServer(int code) = 0;

protected:
    ~NetworkTestCallback() = default;
};

inline constexpr const char* kLibraryName = "libMetriqaAgent.so";

using OnAppStartFn = bool (*)(const char* deviceId, const char* appKey, const char* productId,
                              const char* version, void* componentFactory);
using OnPostEventFn = bool (*)(const char* name);
using SetHomePageUrlFn = void (*)(const char* collect, const char* config, const char* ops);
using SetDefaultAnalysisPageUrlFn = void (*)(const char* collect);
using OnPostClientDataFn = void (*)();
using EnableFn = void (*)(bool enable);
using PostDeviceDataFn = void (*)(const char* deviceId, int value, const char* t0, const char* t1,
                                  const char* t2, const char* t3, const char* t4, const char* t5,
                                  const char* t6, const char* t7, const char* t8, const char* t9,
                                  const char* t10, const char* t11, const char* t12,
                                  const char* t13);
using TestConfigCenterLinkFn = bool (*)(NetworkTestCallback* callback);
using ReleaseFn = void (*)();
// Optional: where the agent keeps what it has not sent yet (the client's data folder).
using SetStoreFolderFn = void (*)(const char* folder);

inline constexpr const char* kOnAppStart = "MetriqaAgent_OnAppStart";
inline constexpr const char* kOnPostEvent = "MetriqaAgent_OnPostEvent";
inline constexpr const char* kSetHomePageUrl = "MetriqaAgent_SetHomePageUrl";
inline constexpr const char* kSetDefaultAnalysisPageUrl = "MetriqaAgent_SetDefaultAnalysisPageUrl";
inline constexpr const char* kOnPostClientData = "MetriqaAgent_OnPostClientData";
inline constexpr const char* kEnable = "MetriqaAgent_Enable";
inline constexpr const char* kPostDeviceData = "MetriqaAgent_PostDeviceData";
inline constexpr const char* kTestConfigCenterLink = "MetriqaAgent_TestConfigCenterLink";
inline constexpr const char* kRelease = "MetriqaAgent_Release";
inline constexpr const char* kSetStoreFolder = "MetriqaAgent_SetStoreFolder";

}  // namespace metriqa

// The library's exports; the client resolves them by name and never links them.
#define METRIQA_EXPORT __attribute__((visibility("default")))
extern "C" {
METRIQA_EXPORT bool MetriqaAgent_OnAppStart(const char* deviceId, const char* appKey,
                                            const char* productId, const char* version,
                                            void* componentFactory);
METRIQA_EXPORT bool MetriqaAgent_OnPostEvent(const char* name);
METRIQA_EXPORT void MetriqaAgent_SetHomePageUrl(const char* collect, const char* config,
                                                const char* ops);
METRIQA_EXPORT void MetriqaAgent_SetDefaultAnalysisPageUrl(const char* collect);
METRIQA_EXPORT void MetriqaAgent_OnPostClientData();
METRIQA_EXPORT void MetriqaAgent_Enable(bool enable);
METRIQA_EXPORT void MetriqaAgent_PostDeviceData(const char* deviceId, int value, const char* t0,
                                                const char* t1, const char* t2, const char* t3,
                                                const char* t4, const char* t5, const char* t6,
                                                const char* t7, const char* t8, const char* t9,
                                                const char* t10, const char* t11, const char* t12,
                                                const char* t13);
METRIQA_EXPORT bool MetriqaAgent_TestConfigCenterLink(metriqa::NetworkTestCallback* callback);
METRIQA_EXPORT void MetriqaAgent_Release();
METRIQA_EXPORT void MetriqaAgent_SetStoreFolder(const char* folder);
}
