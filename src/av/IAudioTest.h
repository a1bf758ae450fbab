#pragma once

namespace meetingcore {

// Hears the end of a loudspeaker test and howling, on the pump's thread.
class IAudioTestNotify {
public:
    virtual void OnPlayFinished() = 0;
    virtual void OnHowling(int level) = 0;

protected:
    ~IAudioTestNotify() = default;
};

// The microphone and loudspeaker tests of the settings dialog and the howling detection.
class IAudioTest {
public:
    virtual void SetNotify(IAudioTestNotify* notify) = 0;
    // Records the microphone at `captureIndex` into a WAV file (path in UTF-16).
    virtual bool StartMicTest(int captureIndex, const char16_t* fileName) = 0;
    virtual void StopMicTest() = 0;
    // Plays a WAV file on the loudspeaker.
    virtual bool StartSpeakerTest(const char16_t* fileName, int captureIndex, int playIndex) = 0;
    virtual void StopSpeakerTest(int id) = 0;
    virtual void EnableHowlDetect(bool enable) = 0;
    virtual bool IsMicTesting() const = 0;
    virtual bool IsSpeakerTesting() const = 0;

protected:
    ~IAudioTest() = default;
};

}  // namespace meetingcore
