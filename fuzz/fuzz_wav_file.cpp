// Feeds arbitrary bytes to the WAV reader as the content of a file handed to the audio
// component's file playback, and checks that what it accepts is whole frames of its channels.
#include "media/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto audio = media::ParseWav({data, size}, &error);
    if (!audio) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (audio->channels < 1 || audio->channels > 8 || audio->samples.size() % audio->channels ||
        audio->samples.size() * 2 > size || audio->Duration().count() < 0)
        __builtin_trap();
    return 0;
}
