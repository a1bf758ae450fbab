/*
 * Carries out the console's device commands and prints one answer line for each. These cover
 * choosing a microphone, loudspeaker or camera, muting, setting volume, turning video on or off
 * and the microphone and loudspeaker tests. It also builds the device listing and prints plug,
 * unplug and test notifications. The static current_ pointer, guarded by currentMutex_, lets
 * HandleLine reach the live instance. The constructor sets it after registering for notifications,
 * and the destructor clears it under the mutex before unregistering. Choices that succeed are kept
 * in the local store.
 */
#include "ConsoleDevices.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "Console.h"
#include "TerminalText.h"
#include "base/TextConv.h"

namespace uiframework {
namespace {

// Buffer length for device names, counted in char16_t units.
constexpr int kNameLength = 256;
// The device lists keep the first 30 characters of a name.
constexpr std::size_t kListedNameLength = 30;

// A whole non-negative number, or none.
std::optional<int> Number(const std::string& text) {
    // from_chars rejects a leading '+', trailing characters and out-of-range values, and negatives
    // are refused below. For example, "12a" and "-3" both give none.
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// For example, ("Camera", "X", false) gives: Camera "X" was pulled out.
std::string Announce(const char* kind, const std::string& name, bool added) {
    return std::string(kind) + " \"" + name + "\" was " + (added ? "plugged in." : "pulled out.");
}

void Section(std::string& text, const char* title, const std::vector<std::string>& names, int inUse,
             int systemDefault = -1) {
    // A newline only between sections. An empty list reads like "Cameras: none".
    text += std::string(text.empty() ? "" : "\n") + title;
    if (names.empty()) {
        text += " none";
    }
    // Each entry reads like "  0  Name (in use)", with both marks when one device is both.
    for (int index = 0; index < static_cast<int>(names.size()); ++index) {
        text += "\n  " + std::to_string(index) + "  " + names[index] +
                (index == inUse ? " (in use)" : "") +
                (index == systemDefault ? " (system default)" : "");
    }
}

// The index of the system's default device in `names`, -1 when the component names none. The
// component answers device 255 with the system's default, whose name the lists keep cut short.
int SystemDefault(kx::IAudioComponent* component, bool capture,
                  const std::vector<std::string>& names) {
    char16_t name[kNameLength] = {};
    // A missing component gives -1. Index 255 asks the component for the system's default device.
    const int result = !component ? -1
                       : capture  ? component->GetCaptureDeviceName(255, name, kNameLength)
                                  : component->GetPlayDeviceName(255, name, kNameLength);
    if (result < 0 || !name[0]) {
        return -1;
    }
    // The default's name is cut to the listed length before the search. A 40-character name is
    // therefore matched on its first 30.
    const std::string wanted = Printable(WBASELIB::WStringView(name).substr(0, kListedNameLength));
    const auto found = std::find(names.begin(), names.end(), wanted);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

std::string Level(const char* what, int volume, bool enabled) {
    return std::string(what) + " volume " + std::to_string(volume) + ", " +
           (enabled ? "not muted." : "muted.");
}

}  // namespace

std::atomic<ConsoleDevices*> ConsoleDevices::current_{nullptr};
std::mutex ConsoleDevices::currentMutex_;

bool ConsoleDevices::HandleLine(const std::string& line) {
    std::lock_guard lock(currentMutex_);
    // Handle runs under currentMutex_, so the destructor's clearing waits for a command already
    // running.
    ConsoleDevices* devices = current_.load();
    return devices && devices->Handle(line);
}

ConsoleDevices::ConsoleDevices(Console* console, meetingcore::ILocalAVDevice* device,
                               meetingcore::IAudioTest* audioTest, kx::ILocalStore* store)
    : console_(console), device_(device), audioTest_(audioTest), store_(store) {
    device_->AddAudioDeviceChangeNotify(this);
    device_->AddVideoDeviceChangeNotify(this);
    if (audioTest_) {
        audioTest_->SetNotify(this);
    }
    current_ = this;
}

ConsoleDevices::~ConsoleDevices() {
    {
        // Cleared first, under the lock, so no command reaches the object while its notifications
        // are being removed.
        std::lock_guard lock(currentMutex_);
        current_ = nullptr;
    }
    if (audioTest_) {
        audioTest_->SetNotify(nullptr);
    }
    device_->RemoveAudioDeviceChangeNotify(this);
    device_->RemoveVideoDeviceChangeNotify(this);
}

WBASELIB::WString ConsoleDevices::AudioName(bool capture, int index) {
    // Zeroed, so a failed lookup yields an empty name.
    char16_t name[kNameLength] = {};
    if (capture) {
        device_->GetCapDeviceInfo(index, name, kNameLength);
    } else {
        device_->GetPlayDeviceInfo(index, name, kNameLength);
    }
    return name;
}

std::vector<std::string> ConsoleDevices::AudioNames(bool capture) {
    std::vector<std::string> names;
    const int count = capture ? device_->GetCapDeviceCount() : device_->GetPlayDeviceCount();
    for (int index = 0; index < count; ++index) {
        names.push_back(Printable(AudioName(capture, index)));
    }
    return names;
}

std::vector<kx::VideoDeviceInfo> ConsoleDevices::Cameras() {
    // Room for kMaxCameras is made first, then the list shrinks to the reported count: a negative
    // count gives none, and one above the limit is cut to it.
    std::vector<kx::VideoDeviceInfo> cameras(meetingcore::kMaxCameras);
    int count = 0;
    device_->GetLocalVideoDevice(cameras.data(), &count);
    cameras.resize(static_cast<std::size_t>(std::clamp(count, 0, meetingcore::kMaxCameras)));
    return cameras;
}

std::string ConsoleDevices::ListText() {
    std::string text;
    kx::IAudioComponent* component = device_->GetAudioComponent();
    const std::vector<std::string> microphones = AudioNames(true);
    Section(text, "Microphones:", microphones, device_->GetCurCapDeviceIndex(),
            SystemDefault(component, true, microphones));
    const std::vector<std::string> loudspeakers = AudioNames(false);
    Section(text, "Loudspeakers:", loudspeakers, device_->GetCurPlayDeviceIndex(),
            SystemDefault(component, false, loudspeakers));

    const std::vector<kx::VideoDeviceInfo> cameras = Cameras();
    std::vector<std::string> cameraNames;
    int cameraInUse = -1;
    const int defaultCamera = device_->GetDefaultVideoDevice();
    for (int index = 0; index < static_cast<int>(cameras.size()); ++index) {
        cameraNames.push_back(Printable(WBASELIB::WStringView(cameras[index].name)));
        // The camera in use is the one whose id equals the default video device; when none match,
        // no camera is marked.
        if (cameras[index].id == defaultCamera) {
            cameraInUse = index;
        }
    }
    Section(text, "Cameras:", cameraNames, cameraInUse);

    int capVolume = 0;
    int playVolume = 0;
    device_->GetCapVolume(&capVolume);
    device_->GetPlayVolume(&playVolume);
    // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "\n" + text.
    text += '\n';
    text += Level("Microphone", capVolume, device_->GetEnableCapDevice());
    text += '\n';
    text += Level("Loudspeaker", playVolume, device_->GetEnablePlayDevice());
    text += std::string("\nVideo ") + (device_->GetEnableVideo() ? "on." : "off.");
    return text;
}

bool ConsoleDevices::Handle(const std::string& line) {
    // The command is the text up to the first space, and the argument is everything after it,
    // inner spaces included. "/volume mic 50" splits into "/volume" and "mic 50".
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    static const std::string kCommands[] = {"/mic",    "/speaker", "/camera",  "/volume",
                                            "/video",  "/mictest", "/speakertest"};
    // /mute and /unmute count only without an argument, so "/mute x" is not handled here.
    const bool mute = (command == "/mute" || command == "/unmute") && argument.empty();
    if (!mute && std::find(std::begin(kCommands), std::end(kCommands), command) ==
                     std::end(kCommands)) {
        // False leaves the line to other handlers.
        return false;
    }
    console_->Print(Answer(command, argument));
    return true;
}

std::string ConsoleDevices::Answer(const std::string& command, const std::string& argument) {
    if (command == "/mic" || command == "/speaker" || command == "/camera") {
        return Select(command, argument);
    }
    if (command == "/mute" || command == "/unmute") {
        // Only the microphone is muted or unmuted.
        device_->SetEnableCapDevice(command == "/unmute");
        return command == "/mute" ? "Microphone muted." : "Microphone unmuted.";
    }
    if (command == "/volume") {
        return Volume(argument);
    }
    if (command == "/video") {
        if (argument != "on" && argument != "off") {
            return "Type /video on or /video off.";
        }
        device_->SetEnableVideo(argument == "on");
        return argument == "on" ? "Video on." : "Video off.";
    }
    // Handle lets through only the commands above, so what remains is /mictest or /speakertest.
    return command == "/mictest" ? MicTest(argument) : SpeakerTest(argument);
}

std::string ConsoleDevices::Select(const std::string& what, const std::string& argument) {
    const std::string kind = what == "/mic"       ? "microphone"
                             : what == "/speaker" ? "loudspeaker"
                                                  : "camera";
    const std::optional<int> index = Number(argument);
    // With 2 microphones, "/mic 2" fails the check below and answers "There is no microphone 2;
    // /devices lists them."
    const int count = what == "/mic"       ? device_->GetCapDeviceCount()
                      : what == "/speaker" ? device_->GetPlayDeviceCount()
                                           : device_->GetVideoDeviceCount();
    if (!index || *index >= count) {
        return "There is no " + kind + " " +
               (argument.empty() ? std::string("given") : Printable(argument)) +
               "; /devices lists them.";
    }
    bool done = false;
    if (what == "/mic") {
        done = device_->SelectCapDevice(*index, 1);
    } else if (what == "/speaker") {
        done = device_->SelectPlayDevice(*index, 1);
    } else {
        // The camera is chosen by its id, looked up from the index.
        done = device_->SetDefaultVideoDevice(device_->GetVideoDeviceIDByIndex(*index));
    }
    if (!done) {
        return "The " + kind + " " + std::to_string(*index) + " could not be used.";
    }
    // The choice is kept only after the device accepted it.
    KeepChoice(what, *index);
    return "Now using " + kind + " " + std::to_string(*index) + ".";
}

void ConsoleDevices::KeepChoice(const std::string& what, int index) {
    if (!store_) {
        return;
    }
    if (what == "/camera") {
        // The index is checked against a fresh camera list, and nothing is saved when that list
        // has shrunk.
        if (const auto cameras = Cameras(); index < static_cast<int>(cameras.size())) {
            store_->SetString(u"User.Default.Video.Capture", cameras[index].path);
        }
        return;
    }
    // A microphone or loudspeaker chosen by hand no longer follows the system's default one
    // (bit 0 capture, bit 1 playback; both follow until the store says otherwise).
    const bool capture = what == "/mic";
    store_->SetString(capture ? u"User.Default.Audio.Capture" : u"User.Default.Audio.Play",
                      AudioName(capture, index).c_str());
    int64_t follow = 0;
    // With no stored value, both capture and playback follow the system.
    if (!store_->GetInt(u"User.Last.Audio.Follow.System", &follow)) {
        follow = 3;
    }
    // For example, follow 3 and /mic give 3 & ~1 = 2, so playback still follows. A later /speaker
    // gives 2 & ~2 = 0.
    store_->SetInt(u"User.Last.Audio.Follow.System", follow & (capture ? ~1 : ~2));
}

std::string ConsoleDevices::Volume(const std::string& argument) {
    const std::size_t space = argument.find(' ');
    const std::string which = argument.substr(0, space);
    // "mic 50" gives mic and 50. Plain "mic", or a value that is not a number, gives -1, which
    // leads to the usage answer.
    const int volume =
        space == std::string::npos ? -1 : Number(argument.substr(space + 1)).value_or(-1);
    if ((which != "mic" && which != "speaker") || volume < 0 || volume > 100) {
        return "Type /volume mic 0-100 or /volume speaker 0-100.";
    }
    if (which == "mic") {
        device_->SetCapVolume(volume);
    } else {
        device_->SetPlayVolume(volume);
    }
    return std::string(which == "mic" ? "Microphone" : "Loudspeaker") + " volume " +
           std::to_string(volume) + ".";
}

std::string ConsoleDevices::MicTest(const std::string& argument) {
    if (!audioTest_) {
        return "There is no audio test.";
    }
    if (argument.empty()) {
        return "Type /mictest FILE to record the microphone, /mictest stop to end.";
    }
    if (argument == "stop") {
        if (!audioTest_->IsMicTesting()) {
            return "No microphone test is running.";
        }
        audioTest_->StopMicTest();
        // Reports the file from the last start. All reads and writes of the test file names go
        // through TestFile and SetTestFile under testFilesMutex_.
        return "Microphone test ended; the recording is in " + Printable(TestFile(micTestFile_)) +
               ".";
    }
    // A test needs a current microphone; a negative index answers that it could not start.
    const int index = device_->GetCurCapDeviceIndex();
    if (index < 0 || !audioTest_->StartMicTest(index, WBASELIB::FromUtf8(argument).c_str())) {
        return "The microphone test could not start.";
    }
    // The name is stored only after the test started. It is kept as typed and passed through
    // Printable only when shown.
    SetTestFile(micTestFile_, argument);
    return "Recording the microphone into " + Printable(argument) + " (/mictest stop to end).";
}

std::string ConsoleDevices::SpeakerTest(const std::string& argument) {
    if (!audioTest_) {
        return "There is no audio test.";
    }
    if (argument.empty()) {
        return "Type /speakertest FILE with a WAV file to play.";
    }
    // Passes the current microphone and loudspeaker indices along with the file.
    if (!audioTest_->StartSpeakerTest(WBASELIB::FromUtf8(argument).c_str(),
                                      device_->GetCurCapDeviceIndex(),
                                      device_->GetCurPlayDeviceIndex())) {
        return "The loudspeaker test could not play " + Printable(argument) + ".";
    }
    SetTestFile(speakerTestFile_, argument);
    return "Playing " + Printable(argument) + " on the loudspeaker.";
}

void ConsoleDevices::OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                                         const std::vector<WBASELIB::WString>& captureRemoved,
                                         const std::vector<WBASELIB::WString>& playAdded,
                                         const std::vector<WBASELIB::WString>& playRemoved) {
    // The table prints the four lists in a fixed order: microphones added, microphones removed,
    // loudspeakers added, loudspeakers removed.
    const struct {
        const char* kind;
        const std::vector<WBASELIB::WString>& names;
        bool added;
    } changes[] = {{"Microphone", captureAdded, true},
                   {"Microphone", captureRemoved, false},
                   {"Loudspeaker", playAdded, true},
                   {"Loudspeaker", playRemoved, false}};
    for (const auto& change : changes) {
        for (const WBASELIB::WString& name : change.names) {
            console_->Print(Announce(change.kind, Printable(name), change.added));
        }
    }
}

void ConsoleDevices::OnVideoDeviceChange(
    const std::vector<meetingcore::LocalVideoInfo::Container>& added,
    const std::vector<meetingcore::LocalVideoInfo::Container>& removed) {
    // Added cameras are announced before removed ones.
    for (const auto& camera : added) {
        console_->Print(
            Announce("Camera", Printable(WBASELIB::WStringView(camera.info.name)), true));
    }
    for (const auto& camera : removed) {
        console_->Print(
            Announce("Camera", Printable(WBASELIB::WStringView(camera.info.name)), false));
    }
}

// Returns a copy taken under the lock.
std::string ConsoleDevices::TestFile(const std::string& file) {
    std::lock_guard lock(testFilesMutex_);
    return file;
}

void ConsoleDevices::SetTestFile(std::string& file, const std::string& name) {
    std::lock_guard lock(testFilesMutex_);
    file = name;
}

void ConsoleDevices::OnPlayFinished() {
    // Names the file of the last loudspeaker test started.
    console_->Print("Loudspeaker test ended (" + Printable(TestFile(speakerTestFile_)) + ").");
}

// The level is ignored, and every report prints the same line.
void ConsoleDevices::OnHowling(int /*level*/) {
    console_->Print("The microphone hears the loudspeaker (howling).");
}

}  // namespace uiframework
