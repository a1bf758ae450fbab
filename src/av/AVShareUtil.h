#pragma once

#include "core/PumpHandler.h"
#include "kx/IComponentFactory.h"
#include "kx/IMediaProcessor.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// The meeting's media processor ("videomp"), shared by the meeting's AV share component, its
// screen sharing and its stream manager.
class AVShareUtil {
public:
    // Posted to the login's pump: 1 = the media connection is usable, 0 = not, later 2 = lost.
    static constexpr uint32_t kMsgAVMPNotify = 1004;

    explicit AVShareUtil(kx::IComponentFactory* factory) : factory_(factory) {}
    AVShareUtil(const AVShareUtil&) = delete;
    AVShareUtil& operator=(const AVShareUtil&) = delete;
    ~AVShareUtil() { Uninit(); }

    // Creates and initialises the media processor once; a processor that does not initialise
    // is released again.
    kx::KXRESULT Init(kx::IAudioComponent* audio, kx::IVideoRenderManager* remoteRender,
                      kx::IVideoRenderManager* dataRender, kx::IKspConnection* connection,
                      kx::IConfigCenter* config);
    void Uninit();
    // Checks the media connection and posts kMsgAVMPNotify with 1 (usable) or 0 to `pump`.
    bool Login(kx::IKspConnection* connection, PumpHandler* pump);
    // The media processor keeps no login of its own.
    void Logout() {}

    kx::IMediaProcessor* Processor() const { return processor_.Get(); }

private:
    kx::IComponentFactory* factory_;
    kx::KXPtr<kx::IMediaProcessor> processor_;
};

}  // namespace meetingcore
