/*
 * Creates and removes the meeting's media processor, and checks whether a media connection is
 * ready for login. Init returns at once when a processor already exists and leaves processor_
 * empty after any failure. Login only inspects the connection and posts kMsgAVMPNotify to the
 * pump.
 */
#include "av/AVShareUtil.h"

#include "base/Trace.h"

namespace meetingcore {

kx::KXRESULT AVShareUtil::Init(kx::IAudioComponent* audio, kx::IVideoRenderManager* remoteRender,
                               kx::IVideoRenderManager* dataRender, kx::IKspConnection* connection,
                               kx::IConfigCenter* config) {
    // A second Init keeps the existing processor and ignores the new arguments.
    if (processor_) {
        return kx::KX_OK;
    }
    kx::KXRESULT hr = kx::KX_E_FAIL;
    if (factory_) {
        hr = factory_->CreateComponent(kx::CLSID_MediaProcessor, kx::IID_IMediaProcessor, nullptr,
                                       processor_.PutVoid());
    }
    if (kx::KX_FAILED(hr) || !processor_) {
        processor_.Reset();
        KX_TRACE("Create videomp component failed.\n");
        // When creation reports success but gives no processor, hr is still a success code, so
        // KX_E_FAIL is returned instead.
        return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
    }
    hr = processor_->Initialize(audio, remoteRender, dataRender, connection, config);
    if (kx::KX_FAILED(hr)) {
        KX_TRACE("Initialize videomp failed.\n");
        processor_.Reset();
        return hr;
    }
    return kx::KX_OK;
}

void AVShareUtil::Uninit() {
    if (processor_) {
        processor_->Uninitialize();
        processor_.Reset();
    }
}

bool AVShareUtil::Login(kx::IKspConnection* connection, PumpHandler* pump) {
    if (!connection) {
        KX_TRACE("AVShareUtil::Login() error, ksp = nullptr.\n");
        return false;
    }
    const int sessionType = connection->GetSessionType();
    const int status = connection->GetStatus();
    // A proxy session is usable once the proxy is connected.
    const bool usable =
        status == kx::kKspStatusConnected ||
        (sessionType == kx::kKspSessionProxy && status == kx::kKspStatusProxyConnected);
    if (!usable) {
        KX_TRACE("AVShareUtil::Login() failed, status=%d, stype=%d.\n", status, sessionType);
    }
    // The message is posted whether or not the connection is usable, so the pump learns the
    // outcome either way.
    if (pump) {
        pump->PostMsg(kMsgAVMPNotify, usable ? 1 : 0);
    }
    return usable;
}

}  // namespace meetingcore
