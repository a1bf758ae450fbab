/*
 * Builds framework components by class id and hands out the framework's shared services by
 * interface id. CreateComponent makes a new object on every call and passes it to Hand, which
 * converts it to the requested interface. Generated audio and video devices get the shared device
 * profile, and media processors and AV environments get the shared stats registry. QueryInterface
 * instead makes the log manager, configuration centre, session manager and network service on
 * first request under mutex_, then answers every later request from that same object.
 */
#include "ComponentFactory.h"

#include "AVEnv.h"
#include "AudioComponent.h"
#include "AudioGroup.h"
#include "ConfigCenter.h"
#include "DatabaseManager.h"
#include "FileManager.h"
#include "KspConnection.h"
#include "LogManager.h"
#include "MediaGrabber.h"
#include "MediaProcessor.h"
#include "MsgPumpFactory.h"
#include "MultiWBGraphicsHelper.h"
#include "MultiWhiteBoard.h"
#include "NetworkService.h"
#include "ScreenPaint.h"
#include "ScreenRecorder.h"
#include "SessionEngine.h"
#include "SessionManager.h"
#include "SharedComponent.h"
#include "UIFrameWork.h"
#include "VNCRenderManager.h"
#include "VideoCapture.h"
#include "VideoRenderManager.h"
#include "VncHost.h"
#include "VncView.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "kx/IVncComponents.h"

namespace kx::framework {
namespace {

// Hands out a freshly made component as `iid`, dropping the creator's reference.
template <class T>
KXRESULT Hand(T* made, const Guid& iid, void** out) {
    // new (std::nothrow) gives null when allocation fails, and that is reported here instead of
    // being dereferenced.
    if (!made)
        return KX_E_OUTOFMEMORY;
    const KXRESULT result = made->QueryInterface(iid, out);
    // The creator's reference is released whether or not QueryInterface succeeded, so the factory
    // keeps no hold on anything it made.
    made->Release();
    return result;
}

}  // namespace

ComponentFactory::ComponentFactory(FrameworkConfig config) : config_(std::move(config)) {}

ComponentFactory::~ComponentFactory() = default;

// Both sides share one SessionEngine, so they are made together and sessions_ alone marks both as
// made. Callers must hold mutex_.
void ComponentFactory::EnsureSessions() {
    if (sessions_)
        return;
    auto engine = std::make_shared<SessionEngine>();
    sessions_ = KXPtr<ISessionManager>::Attach(new SessionManager(engine));
    network_ = KXPtr<IWNetwork>::Attach(new NetworkService(engine));
}

KXRESULT ComponentFactory::QueryInterface(const Guid& iid, void** out) {
    if (!out)
        return KX_E_POINTER;
    *out = nullptr;
    // Identity requests are answered by the factory itself without taking the lock. Every other
    // interface is a shared service.
    if (iid == IID_IComponentFactory || iid == IID_IKXUnknown) {
        return Give<IComponentFactory>(this, out);
    }
    // A constructor or allocation that throws is reported as out of memory. The guard releases
    // mutex_ on the way out.
    try {
        std::lock_guard lock(mutex_);
        if (iid == IID_ILogManager) {
            // Made once with the configured data folder, then shared by every later caller.
            if (!log_)
                log_ = KXPtr<ILogManager>::Attach(new LogManager(config_.dataFolder));
            return log_->QueryInterface(iid, out);
        }
        if (iid == IID_ISessionManager2) {
            EnsureSessions();
            return sessions_->QueryInterface(iid, out);
        }
        if (iid == IID_IWNetwork) {
            EnsureSessions();
            return network_->QueryInterface(iid, out);
        }
        if (iid == IID_IConfigCenter) {
            if (!configCenter_)
                configCenter_ = KXPtr<IConfigCenter>::Attach(new ConfigCenter());
            return configCenter_->QueryInterface(iid, out);
        }
    } catch (const std::exception&) {
        return KX_E_OUTOFMEMORY;
    }
    // An unknown interface leaves *out null.
    return KX_E_NOINTERFACE;
}

KXRESULT ComponentFactory::CreateComponent(const Guid& clsid, const Guid& iid, IKXUnknown* outer,
                                           void** out) {
    if (!out)
        return KX_E_POINTER;
    *out = nullptr;
    // Aggregation is refused: no component is built inside an outer object.
    if (outer)
        return KX_E_NOAGGREGATION;
    // Each branch builds a fresh object on every call. Nothing made here is cached.
    if (clsid == CLSID_DatabaseManager) {
        return Hand(new (std::nothrow) DatabaseManager(), iid, out);
    }
    if (clsid == CLSID_MsgPumpFactory) {
        return Hand(new (std::nothrow) MsgPumpFactory(), iid, out);
    }
    if (clsid == CLSID_SharedComponent) {
        return Hand(new (std::nothrow) SharedComponent(), iid, out);
    }
    if (clsid == CLSID_AudioComponent) {
        // Audio and video devices share profiles_, so they see the same generated device profile.
        return Hand(new (std::nothrow) AudioComponent(profiles_), iid, out);
    }
    if (clsid == CLSID_AudioGroup) {
        return Hand(new (std::nothrow) AudioGroup(), iid, out);
    }
    if (clsid == CLSID_VideoCapture) {
        return Hand(new (std::nothrow) VideoCapture(profiles_), iid, out);
    }
    if (clsid == CLSID_RemoteVideoRenderManager) {
        return Hand(new (std::nothrow) VideoRenderManager(), iid, out);
    }
    if (clsid == CLSID_FileManager) {
        return Hand(new (std::nothrow) FileManager(), iid, out);
    }
    if (clsid == CLSID_KspConnection) {
        return Hand(new (std::nothrow) KspConnection(), iid, out);
    }
    if (clsid == CLSID_MediaProcessor) {
        // Media processors and AV environments get the same mediaStats_, which the environments
        // report on.
        return Hand(new (std::nothrow) MediaProcessor(mediaStats_), iid, out);
    }
    if (clsid == CLSID_ScreenRecorder) {
        return Hand(new (std::nothrow) ScreenRecorder(), iid, out);
    }
    if (clsid == CLSID_MediaGrabber) {
        return Hand(new (std::nothrow) MediaGrabber(), iid, out);
    }
    if (clsid == CLSID_AVEnv) {
        return Hand(new (std::nothrow) AVEnv(mediaStats_), iid, out);
    }
    if (clsid == CLSID_VncHost) {
        return Hand(new (std::nothrow) VncHost(), iid, out);
    }
    if (clsid == CLSID_VncView) {
        return Hand(new (std::nothrow) VncView(), iid, out);
    }
    if (clsid == CLSID_VNCRenderManager) {
        return Hand(new (std::nothrow) VNCRenderManager(), iid, out);
    }
    if (clsid == CLSID_ScreenPaint) {
        return Hand(new (std::nothrow) ScreenPaint(), iid, out);
    }
    if (clsid == CLSID_MultiWhiteBoard) {
        return Hand(new (std::nothrow) MultiWhiteBoard(), iid, out);
    }
    if (clsid == CLSID_MultiWBGraphicsHelper) {
        return Hand(new (std::nothrow) MultiWBGraphicsHelper(), iid, out);
    }
    if (clsid == uiframework::CLSID_UIFrameWork) {
        return Hand(new (std::nothrow) uiframework::UIFrameWork(), iid, out);
    }
    // An unknown class id leaves *out null.
    return KX_E_CLASSNOTAVAILABLE;
}

}  // namespace kx::framework
