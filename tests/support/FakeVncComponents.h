/*
 * Fakes for the screen-sharing side — host, viewer, render manager and paint overlay — all writing
 * lines into the CallLog owned by FakeVncFactory so a test can compare the core's calls in order.
 * The factory makes a new numbered host or view for each request and keeps it, while the render
 * manager and paint overlay are single members handed out every time. Hosts and views keep the
 * event sink the core gives them, and hosts also keep the picture callback, so a test can drive
 * events back. Start results and render failures come from public fields set before the call.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kx/IComponentFactory.h"
#include "kx/IMediaGrabber.h"
#include "kx/IVncComponents.h"
#include "support/CallLog.h"
#include "support/FakeAVComponents.h"

// The screen-sharing components, recording what the core asks of them into one shared log in
// call order ("host 1 stop", "render add", ...), with results a test sets.
namespace testsupport {

using VncLog = CallLog;

// Every log line starts with "host N", N being its creation number.
class FakeVncHost final : public Counted<kx::IVncHost, kx::IVideoEncSource> {
public:
    FakeVncHost(VncLog& log, int number) : log_(log), name_("host " + std::to_string(number)) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        // The casts are needed because the class derives from two interfaces; each picks the
        // matching base pointer to hand out.
        if (iid == kx::IID_IVncHost || iid == kx::IID_IKXUnknown)
            return Hand(static_cast<kx::IVncHost*>(this), out);
        if (iid == kx::IID_IVideoEncSource)
            return Hand(static_cast<kx::IVideoEncSource*>(this), out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int Initialize(const char*, kx::IVncEventSink* given, kx::IMediaProcessor* processor,
                   kx::IAudioComponent*) override {
        // Stored so a test can raise host events on the core.
        sink = given;
        log_.Add(name_ + " init" + (processor ? " with processor" : ""));
        return 0;
    }
    int Start(const kx::VncStartData&) override {
        log_.Add(name_ + " start");
        // Start and StartStandalone both return startResult, so one value fails either path.
        return startResult;
    }
    int StartStandalone(const kx::VncConnection& connection, const kx::VncStartData&) override {
        log_.Add(name_ + " standalone " + connection.link + " app " +
                 std::to_string(connection.appId) + " room " + std::to_string(connection.roomId) +
                 " user " + std::to_string(connection.userId) + " credential " +
                 connection.credential);
        return startResult;
    }
    int SetHostParam(const kx::VncHostParam& param) override {
        // The flag is printed as a number, e.g. "host 1 param sound 1".
        log_.Add(name_ + " param sound " + std::to_string(param.bShareSound));
        return 0;
    }
    int Stop() override {
        log_.Add(name_ + " stop");
        return 0;
    }
    int SetPictureCallback(void* context, kx::VncPictureCallback callback) override {
        // A null callback is logged as "callback off"; context and callback are kept so a test can
        // feed pictures through them.
        log_.Add(name_ + (callback ? " callback on" : " callback off"));
        pictureContext = context;
        picture = callback;
        return 0;
    }
    // Frame sinks are accepted and ignored.
    int AddFrameSink(kx::IVideoFrameSink*) override { return 0; }
    int RemoveFrameSink(kx::IVideoFrameSink*) override { return 0; }
    int GetVideoParam(kx::VideoParam*) override { return 0; }

    int startResult = 0;
    kx::IVncEventSink* sink = nullptr;
    void* pictureContext = nullptr;
    kx::VncPictureCallback picture = nullptr;

private:
    VncLog& log_;
    std::string name_;
};

class FakeVncView final : public Counted<kx::IVncView> {
public:
    FakeVncView(VncLog& log, int number) : log_(log), name_("view " + std::to_string(number)) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IVncView || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Not logged; only the sink is kept.
    int Initialize(kx::IVncEventSink* given) override {
        sink = given;
        return 0;
    }
    int Start(const kx::VncConnection& connection, const kx::VncViewParam& param) override {
        // Viewing user 7 on the second view logs "view 2 start of 7 window <window>".
        log_.Add(name_ + " start of " + std::to_string(connection.viewedUserId) + " window " +
                 std::to_string(param.window));
        return 0;
    }
    int SetViewParam(const kx::VncViewParam& param) override {
        log_.Add(name_ + " param zoom " + std::to_string(param.zoom));
        return 0;
    }
    int Stop() override {
        log_.Add(name_ + " stop");
        return 0;
    }
    // Picture callbacks are accepted and dropped.
    int SetPictureCallback(void*, kx::VncPictureCallback) override { return 0; }

    kx::IVncEventSink* sink = nullptr;

private:
    VncLog& log_;
    std::string name_;
};

class FakeVNCRenderManager final : public Counted<kx::IVNCRenderManager, kx::IVideoRenderManager> {
public:
    explicit FakeVNCRenderManager(VncLog& log) : log_(log) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IVNCRenderManager || iid == kx::IID_IKXUnknown)
            return Hand(static_cast<kx::IVNCRenderManager*>(this), out);
        if (iid == kx::IID_IVideoRenderManager)
            return Hand(static_cast<kx::IVideoRenderManager*>(this), out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Each call logs "render add", even a failing one; while failuresLeft is above zero it returns
    // -1 and leaves renderId untouched. With failuresLeft 1 and lastId 0, the first add fails and
    // the second yields id 1.
    int AddRender2(const kx::VncViewParam&, uint32_t* renderId) override {
        log_.Add("render add");
        if (failuresLeft > 0) {
            --failuresLeft;
            return -1;
        }
        *renderId = ++lastId;
        return 0;
    }
    int SetRender(uint32_t renderId, const kx::VncViewParam& param) override {
        log_.Add("render " + std::to_string(renderId) + " param zoom " +
                 std::to_string(param.zoom));
        return 0;
    }
    int RemoveRender(uint32_t renderId) override {
        log_.Add("render " + std::to_string(renderId) + " removed");
        return 0;
    }
    int SetPictureCallback(uint32_t, void*, kx::VncPictureCallback) override { return 0; }
    // Native views cannot be created; the other view operations report success.
    int CreateView(intptr_t, int, uint32_t*) override { return -1; }
    int SetViewRect(uint32_t, int, int, int, int) override { return 0; }
    int SetDisplayMode(uint32_t, int) override { return 0; }
    int ShowView(uint32_t, bool) override { return 0; }
    int PauseView(uint32_t, bool) override { return 0; }
    int DestroyView(uint32_t) override { return 0; }
    int GetViewCount() override { return 0; }

    int failuresLeft = 0;
    uint32_t lastId = 0;

private:
    VncLog& log_;
};

// Logs the overlay's rectangle, visibility and whether text is present.
class FakeScreenPaint final : public Counted<kx::IScreenPaint> {
public:
    explicit FakeScreenPaint(VncLog& log) : log_(log) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IScreenPaint || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int SetRect(int32_t l, int32_t t, int32_t r, int32_t b) override {
        log_.Add("paint rect " + std::to_string(l) + "," + std::to_string(t) + "," +
                 std::to_string(r) + "," + std::to_string(b));
        return 0;
    }
    int Show(bool show) override {
        log_.Add(show ? "paint shown" : "paint hidden");
        return 0;
    }
    int SetText(const char16_t* text) override {
        // Null and empty text both log "paint text empty", so no text content reaches the log.
        log_.Add(std::string("paint text") + (text && *text ? " set" : " empty"));
        return 0;
    }

private:
    VncLog& log_;
};

// Makes the screen-sharing fakes (each host and view a new one) and offers the configuration
// centre with the framework's settings.
class FakeVncFactory final : public Counted<kx::IComponentFactory> {
public:
    // The configuration centre is offered through the factory itself, by asking the config member.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IComponentFactory || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        if (iid == kx::IID_IConfigCenter)
            return config.QueryInterface(iid, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Out is cleared first so every refusal leaves it null; unknown classes get
    // KX_E_CLASSNOTAVAILABLE.
    kx::KXRESULT CreateComponent(const kx::Guid& clsid, const kx::Guid& iid, kx::IKXUnknown*,
                                 void** out) override {
        *out = nullptr;
        if (clsid == kx::CLSID_VncHost) {
            // A switched-off host returns KX_E_FAIL with nothing created or logged.
            if (!hostAvailable)
                return kx::KX_E_FAIL;
            // Numbers follow creation order, so the third host is "host 3"; the host is kept even
            // if it refuses the interface id.
            hosts.push_back(std::make_unique<FakeVncHost>(log, static_cast<int>(hosts.size()) + 1));
            log.Add("host " + std::to_string(hosts.size()) + " created");
            return hosts.back()->QueryInterface(iid, out);
        }
        if (clsid == kx::CLSID_VncView) {
            // Views are numbered the same way but their creation is not logged.
            views.push_back(std::make_unique<FakeVncView>(log, static_cast<int>(views.size()) + 1));
            return views.back()->QueryInterface(iid, out);
        }
        if (clsid == kx::CLSID_VNCRenderManager)
            return renderManager.QueryInterface(iid, out);
        if (clsid == kx::CLSID_ScreenPaint)
            return paint.QueryInterface(iid, out);
        return kx::KX_E_CLASSNOTAVAILABLE;
    }

    // Declared before the fakes so it exists before they bind their references to it.
    VncLog log;
    bool hostAvailable = true;
    // Held through unique_ptr so pointers already handed out stay valid as the vectors grow.
    std::vector<std::unique_ptr<FakeVncHost>> hosts;
    std::vector<std::unique_ptr<FakeVncView>> views;
    FakeVNCRenderManager renderManager{log};
    FakeScreenPaint paint{log};
    FakeConfigCenter config;
};

}  // namespace testsupport
