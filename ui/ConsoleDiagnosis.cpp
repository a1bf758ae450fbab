/*
 * Prints the host information or the device lists to the console when the diagnosis is shown, and
 * prints a line whenever the system's default capture or playback device changes. Start subscribes
 * to the device-change notice at most once, guarded by the atomic started_ flag, and posts the
 * AVDevice completion notice at once. Close unsubscribes under the same flag, and the destructor
 * calls Close. DeviceText merges ConsoleDevices' own listing, when one exists, with the names
 * found under /dev/snd and /dev and the KX_DEVICE_PROFILE environment variable.
 */
#include "ConsoleDiagnosis.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Console.h"
#include "ConsoleDevices.h"
#include "base/TextConv.h"
#include "diag/HostInfoCollector.h"

namespace uiframework {
namespace {

// An empty value prints as "-", so every label keeps a line of its own.
void Field(std::ostringstream& out, const char* label, const WBASELIB::WString& value) {
    out << "  " << label << ": " << (value.empty() ? "-" : WBASELIB::ToUtf8(value)) << "\n";
}

// The names under a device folder that start with a prefix.
std::string Nodes(const std::filesystem::path& folder, const std::string& prefix) {
    std::string names;
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder gives an empty range instead of
    // throwing, and the result is then "-".
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // An empty prefix matches every name, which is how /dev/snd is listed whole.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names += names.empty() ? name : ", " + name;
        }
    }
    return names.empty() ? "-" : names;
}

}  // namespace

ConsoleDiagnosis::~ConsoleDiagnosis() {
    Close();
}

bool ConsoleDiagnosis::Start(meetingcore::IMeetingApplication* /*meeting*/) {
    // exchange returns the old value, so a second Start returns true without adding the observer
    // again.
    if (started_.exchange(true)) {
        return true;
    }
    notification_->AddObserver(this, u"KXNotify.SysDef.Device.Change");
    const KXVariableParam<unsigned int> complete(0u);
    notification_->PostNotification(u"KXNotify.AVDevice.Completed", &complete);
    return true;
}

void ConsoleDiagnosis::OnNotification(KXNotice* notice) {
    // A notice without a parameter, or with a parameter of another type, fails the cast and is
    // ignored.
    auto* flags = notice ? dynamic_cast<KXVariableParam<int>*>(notice->param.get()) : nullptr;
    if (!flags || !console_) {
        return;
    }
    const int which = flags->Get<0>();
    // Example: 3 gives "capture and playback devices", 1 gives "capture device", 2 gives "playback
    // device"; any value without bit 0 set reads as playback.
    const char* devices = (which & 3) == 3 ? "capture and playback devices"
                          : (which & 1)    ? "capture device"
                                           : "playback device";
    console_->Print(std::string("The system's default ") + devices + " changed.");
}

void ConsoleDiagnosis::DevicesReady(uint32_t deviceFlags) {
    deviceFlags_ = deviceFlags;
}

void ConsoleDiagnosis::Show(bool show, DiagnosisType type, int /*parameter*/) {
    // Hiding the window prints nothing; there is nothing to take down on a console.
    if (!show || !console_) {
        return;
    }
    // Every type other than kDiagnosisDevices prints the host information.
    console_->Print(type == kDiagnosisDevices ? DeviceText() : HostText());
}

void ConsoleDiagnosis::Close() {
    // Clearing the flag first means the observer is removed only once, even when Close runs again
    // from the destructor.
    if (started_.exchange(false) && notification_) {
        notification_->RemoveObserver(this);
    }
}

std::string ConsoleDiagnosis::HostText() {
    meetingcore::HostInformation info;
    meetingcore::HostInfoCollector().Collect(info);
    std::ostringstream out;
    out << "Host information:\n";
    Field(out, "computer", info.DeviceName);
    Field(out, "system", info.Os);
    Field(out, "version", info.OsVersion);
    Field(out, "maker", info.Manufacturer);
    Field(out, "brand", info.Brand);
    Field(out, "processor", info.CpuModel);
    Field(out, "memory", info.MemoryModel);
    Field(out, "graphics", info.GpuModel);
    Field(out, "display cards", info.VideoCardModel);
    Field(out, "sound cards", info.SoundCardModel);
    std::string text = out.str();
    // Drops the newline after the last field; it is always there because each Field line ends with
    // one.
    text.pop_back();
    return text;
}

std::string ConsoleDiagnosis::DeviceText() {
    std::ostringstream out;
    out << "Devices:\n";
    if (ConsoleDevices* devices = ConsoleDevices::Current()) {
        out << devices->ListText() << "\n";
    }
    out << "  sound nodes: " << Nodes("/dev/snd", "") << "\n";
    out << "  cameras: " << Nodes("/dev", "video");
    if (const char* profile = std::getenv("KX_DEVICE_PROFILE"); profile && *profile) {
        out << "\n  device profile: " << profile;
    }
    return out.str();
}

}  // namespace uiframework
