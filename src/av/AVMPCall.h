#pragma once

#include <cstdint>

#include "kx/IMediaProcessor.h"

namespace meetingcore {

// The calls of the media processor ("videomp") that a meeting makes. User ids and media ids go
// to the processor as decimal text. Each answers the processor's result, or 1 without one.
class AVMPCall {
public:
    static constexpr int kNoProcessor = 1;

    static int StartRecvMedia2(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                               uint8_t mediaId, uint32_t renderId, int kind);
    static int StopRecvMedia(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                             uint8_t mediaId);
    static int PauseRecvMedia(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                              uint8_t mediaId, bool pause);

    // Local sources.
    static int SetAudioSource(kx::IMediaProcessor* processor, kx::IAudioComponent* audio);
    static int AddVideoSource(kx::IMediaProcessor* processor, uint8_t mediaId,
                              kx::IVideoCapture* camera);
    static int RemoveSource(kx::IMediaProcessor* processor, int mediaType, uint8_t mediaId);
    static int SetSourceOption(kx::IMediaProcessor* processor, int mediaType, uint8_t mediaId,
                               int option, int value);
};

}  // namespace meetingcore
