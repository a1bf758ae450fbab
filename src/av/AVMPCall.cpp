/*
 * Forwards a meeting's media receive and local source calls to a media processor, logging the
 * receive start and stop. A null processor is answered with kNoProcessor and nothing is called.
 */
#include "av/AVMPCall.h"

#include <string>

#include "base/Trace.h"

namespace meetingcore {

int AVMPCall::StartRecvMedia2(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                              uint8_t mediaId, uint32_t renderId, int kind) {
    KX_TRACE(
        "AVMPCall::StartRecvMedia2 remoteUser:%d,mediaType:%d,mediaID:%d,dwRenderID:%d,"
        "eType:%d.\n",
        static_cast<int>(user), mediaType, static_cast<int>(mediaId), static_cast<int>(renderId),
        kind);
    if (!processor) {
        return kNoProcessor;
    }
    // Each string is a temporary that lives only until this call returns, so the processor must
    // copy anything it keeps. For user 42 and media id 3 it gets "42" and "3": the uint8_t is
    // promoted, so it becomes digits, not a character.
    return processor->StartRecvMedia2(std::to_string(user).c_str(), mediaType,
                                      std::to_string(mediaId).c_str(), renderId, kind);
}

int AVMPCall::StopRecvMedia(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                            uint8_t mediaId) {
    KX_TRACE("AVMPCall::StopRecvMedia remoteUser:%d,mediaType:%d,mediaID:%d.\n",
             static_cast<int>(user), mediaType, static_cast<int>(mediaId));
    if (!processor) {
        return kNoProcessor;
    }
    return processor->StopRecvMedia(std::to_string(user).c_str(), mediaType,
                                    std::to_string(mediaId).c_str());
}

int AVMPCall::PauseRecvMedia(kx::IMediaProcessor* processor, uint32_t user, int mediaType,
                             uint8_t mediaId, bool pause) {
    if (!processor) {
        return kNoProcessor;
    }
    // Pausing and resuming use this one call, chosen by pause, and are not logged.
    return processor->PauseRecvMedia(std::to_string(user).c_str(), mediaType,
                                     std::to_string(mediaId).c_str(), pause);
}

int AVMPCall::SetAudioSource(kx::IMediaProcessor* processor, kx::IAudioComponent* audio) {
    // The local source calls pass media ids as numbers, not as text.
    return processor ? processor->SetAudioSource(audio) : kNoProcessor;
}

int AVMPCall::AddVideoSource(kx::IMediaProcessor* processor, uint8_t mediaId,
                             kx::IVideoCapture* camera) {
    return processor ? processor->AddVideoSource(mediaId, camera) : kNoProcessor;
}

int AVMPCall::RemoveSource(kx::IMediaProcessor* processor, int mediaType, uint8_t mediaId) {
    return processor ? processor->RemoveSource(mediaType, mediaId) : kNoProcessor;
}

int AVMPCall::SetSourceOption(kx::IMediaProcessor* processor, int mediaType, uint8_t mediaId,
                              int option, int value) {
    return processor ? processor->SetSourceOption(mediaType, mediaId, option, value) : kNoProcessor;
}

}  // namespace meetingcore
