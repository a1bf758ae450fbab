/*
 * Describes the host machine by reading Linux system files (sysfs, procfs, os-release, pci.ids)
 * beneath a configurable root directory, so a test can point it at a prepared tree. Collect runs
 * each collector once and in a fixed order. Each collector fills its HostInformation fields only
 * when its source can be read, traces what it found and otherwise leaves the fields as they were.
 * Sound and display cards share PciDescriptions, which walks the PCI device folders and names each
 * matching device through a pci.ids file. FillAVDeviceNames is static and fills the audio/video
 * device fields from a separate source.
 */
#include "diag/HostInfoCollector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "platform/HostIdentity.h"

namespace meetingcore {

namespace {

using WBASELIB::WString;

constexpr std::size_t kProcessorNameBytes = 199;  // a 200-byte buffer
constexpr std::size_t kDescriptionUnits = 259;
constexpr std::size_t kDeviceNameUnits = 255;  // a 256-character buffer

// Only space, tab, CR and LF are removed from both ends; an all-blank line becomes empty.
std::string Trim(std::string text) {
    const auto notSpace = [](unsigned char c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n';
    };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string Unquote(std::string text) {
    // Quotes are removed only when both ends carry the same kind, so "x' stays as it is and a lone
    // quote character is kept.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The value of "key<separator>value" lines, first match; none when absent.
std::optional<std::string> FindValue(std::istream& in, const std::string& key, char separator) {
    std::string line;
    // Reading consumes the stream up to the match or to the end; a caller searching again must
    // clear the stream state and seek back to 0 first, as CollectSystemName and CollectMemory do.
    while (std::getline(in, line)) {
        const std::size_t at = line.find(separator);
        if (at != std::string::npos && Trim(line.substr(0, at)) == key) {
            return Trim(line.substr(at + 1));
        }
    }
    return std::nullopt;
}

// Windows-style processor architecture numbers of the version text.
int ArchitectureNumber(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64")
        return 9;
    if (machine == "aarch64" || machine == "arm64")
        return 12;
    // This check comes after the aarch64/arm64 test because "arm64" also starts with "arm" and
    // must map to 12, not 5.
    if (machine.rfind("arm", 0) == 0)
        return 5;
    // This matches i386, i486, i586 and i686.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return 0;
    return 0xFFFF;
}

// Names from a pci.ids file: vendor lines "vvvv  name", device lines "\tdddd  name".
class PciNames {
public:
    explicit PciNames(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string line;
        std::string vendor;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (line[0] != '\t') {
                // Device lines follow the vendor line they belong to; a line "C xx ..." begins the
                // class list, whose indented lines would otherwise be read as devices of the last
                // vendor.
                if (line.size() > 6 && line[0] == 'C' && line[1] == ' ') {
                    break;  // the class list follows the devices
                }
                // The vendor key is the first four characters lowercased, matching IdText's
                // lowercase ids from sysfs.
                vendor = Lower(line.substr(0, 4));
                names_[vendor] = Trim(line.substr(4));
            } else if (line.size() > 6 && line[1] != '\t' && !vendor.empty()) {
                names_[vendor + ":" + Lower(line.substr(1, 4))] = Trim(line.substr(5));
            }
        }
    }

    std::string Describe(const std::string& vendor, const std::string& device) const {
        const auto v = names_.find(vendor);
        const auto d = names_.find(vendor + ":" + device);
        // Both the vendor and the device must be known; otherwise the raw ids are shown, e.g. "PCI
        // device 1af4:1050". An unreadable file leaves the map empty, so every device falls back
        // this way.
        if (v != names_.end() && d != names_.end()) {
            return v->second + " " + d->second;
        }
        return "PCI device " + vendor + ":" + device;
    }

private:
    static std::string Lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    std::map<std::string, std::string> names_;
};

// "0x1af4" → "1af4".
std::string IdText(std::string text) {
    text = Trim(std::move(text));
    if (text.rfind("0x", 0) == 0) {
        text = text.substr(2);
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void AppendNames(WString& field, const std::vector<WString>& names, std::size_t limit) {
    for (const WString& name : names) {
        field += name.substr(0, limit) + u";";
    }
}

}  // namespace

HostInfoCollector::HostInfoCollector(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path HostInfoCollector::Path(const char* relative) const {
    return root_ / relative;
}

std::optional<std::string> HostInfoCollector::ReadLine(const char* relative) const {
    std::ifstream in(Path(relative));
    std::string line;
    // An empty or missing file gives no value; a file holding just a newline gives an empty
    // string.
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return Trim(line);
}

void HostInfoCollector::Collect(HostInformation& info) const {
    CollectBoard(info);
    CollectSystemName(info);
    CollectVersion(info);
    CollectMemory(info);
    CollectProcessor(info);
    CollectSoundCards(info);
    CollectDisplayCards(info);
    CollectComputerName(info);
}

void HostInfoCollector::CollectBoard(HostInformation& info) const {
    const auto vendor = ReadLine("sys/class/dmi/id/board_vendor");
    const auto product = ReadLine("sys/class/dmi/id/board_name");
    // Only the vendor is stored; the board name is only traced.
    if (vendor) {
        info.Manufacturer = WBASELIB::FromUtf8(*vendor);
    }
    KX_TRACE("Computer\t:%s  %s\n", vendor.value_or("").c_str(), product.value_or("").c_str());
}

void HostInfoCollector::CollectSystemName(HostInformation& info) const {
    std::ifstream release(Path("etc/os-release"));
    std::optional<std::string> name;
    if (release) {
        name = FindValue(release, "PRETTY_NAME", '=');
        if (!name) {
            // The first search hit end of file, which leaves the stream failed; without clear()
            // the seekg and the second search would do nothing.
            release.clear();
            release.seekg(0);
            name = FindValue(release, "NAME", '=');
        }
    }
    if (name) {
        name = Unquote(*name);
    } else if (ReadLine("proc/sys/kernel/osrelease")) {
        name = "Other OS";  // a system that does not name itself
    }
    if (!name) {
        KX_TRACE("OS\t:Cannot get\n");
        return;
    }
    info.Os = WBASELIB::FromUtf8(*name);
    KX_TRACE("OS\t:%s\n", name->c_str());
}

void HostInfoCollector::CollectVersion(HostInformation& info) const {
    const auto release = ReadLine("proc/sys/kernel/osrelease");
    if (!release) {
        return;
    }
    // "6.1.0-18-amd64": major, minor and build; no service packs or suites here; product
    // type 1 (workstation); no product info.
    int numbers[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int& number : numbers) {
        // Each of the three numbers reads digits up to the next '.', so "6.1.0-18-amd64" gives 6,
        // 1, 0 and stops at '-'. A number that passes 99999 restarts at 0 and keeps reading.
        while (at < release->size() && std::isdigit(static_cast<unsigned char>((*release)[at]))) {
            number = number * 10 + ((*release)[at++] - '0');
            if (number > 99999) {
                number = 0;
            }
        }
        if (at >= release->size() || (*release)[at] != '.') {
            break;
        }
        ++at;
    }
    const std::string machine =
        ReadLine("proc/sys/kernel/arch").value_or(platform::MachineArchitecture());
    char text[128];
    // The nine fields are major.minor.build, three zeros, product type 1, zero and the
    // architecture; for example "6.1.0.0.0.0.1.0.9" on x86_64.
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d.%d.%d.%d", numbers[0], numbers[1],
                  numbers[2], 0, 0, 0, 1, 0, ArchitectureNumber(machine));
    info.OsVersion = WBASELIB::FromUtf8(text);
    KX_TRACE("osVersion\t:%s\n", text);
}

void HostInfoCollector::CollectMemory(HostInformation& info) const {
    std::ifstream in(Path("proc/meminfo"));
    if (!in) {
        return;
    }
    // meminfo values read like "16314800 kB"; atoll stops at the space, and a missing key counts
    // as 0. That example gives 15932 MB.
    const long long totalKb = std::atoll(FindValue(in, "MemTotal", ':').value_or("0").c_str());
    in.clear();
    in.seekg(0);
    const long long availableKb =
        std::atoll(FindValue(in, "MemAvailable", ':').value_or("0").c_str());
    const int totalMb = static_cast<int>(totalKb / 1024);
    const int availableMb = static_cast<int>(availableKb / 1024);
    // Only the total is stored; the available memory is just traced.
    info.MemoryModel = WBASELIB::FromUtf8(std::to_string(totalMb));
    KX_TRACE("Memory\t:%dMB\n", totalMb);
    KX_TRACE("Avail memory\t:%dMB\n", availableMb);
}

void HostInfoCollector::CollectProcessor(HostInformation& info) const {
    std::ifstream in(Path("proc/cpuinfo"));
    if (!in) {
        KX_TRACE("CPU regedit open failed\n");
        return;
    }
    std::optional<std::string> name;
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, colon));
        if (key == "processor") {
            ++count;
        } else if (key == "model name" && !name) {
            // Only the first "model name" is kept, since every core repeats it; the count of
            // "processor" lines gives the core count, traced as 1 when none are listed.
            name = Trim(line.substr(colon + 1)).substr(0, kProcessorNameBytes);
        }
    }
    if (name) {
        info.CpuModel = WBASELIB::FromUtf8(*name);
    }
    KX_TRACE("CPU\t:%s(num:%d)\n", name.value_or("").c_str(), count > 0 ? count : 1);
}

std::optional<std::string> HostInfoCollector::PciDescriptions(
    std::initializer_list<const char*> classes) const {
    std::error_code error;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry :
         std::filesystem::directory_iterator(Path("sys/bus/pci/devices"), error)) {
        devices.push_back(entry.path());
    }
    // No value is returned only when the device folder cannot be listed; with no matching device
    // an empty string comes back, and the card fields are then set to empty.
    if (error) {
        return std::nullopt;
    }
    // Sorting by path orders the devices by PCI address, so the joined list is stable between
    // runs.
    std::sort(devices.begin(), devices.end());
    std::optional<PciNames> names;
    std::string joined;
    for (const std::filesystem::path& device : devices) {
        std::ifstream classFile(device / "class");
        std::string code;
        if (!std::getline(classFile, code)) {
            continue;
        }
        // A class such as "0x040300" becomes "040300", which the prefix "0403" matches.
        code = IdText(code);
        const bool wanted = std::any_of(classes.begin(), classes.end(), [&](const char* prefix) {
            return code.rfind(prefix, 0) == 0;
        });
        if (!wanted) {
            continue;
        }
        // pci.ids is parsed at most once per call, and only when some device matches; the misc
        // copy is preferred over the hwdata one.
        if (!names) {
            const std::filesystem::path shared = Path("usr/share/misc/pci.ids");
            names.emplace(std::filesystem::exists(shared) ? shared
                                                          : Path("usr/share/hwdata/pci.ids"));
        }
        std::string vendor;
        std::string id;
        std::ifstream vendorFile(device / "vendor");
        std::ifstream deviceFile(device / "device");
        std::getline(vendorFile, vendor);
        std::getline(deviceFile, id);
        // The cut is in UTF-16 units, then the text goes back to UTF-8; descriptions are joined
        // with ",".
        WString description = WBASELIB::FromUtf8(names->Describe(IdText(vendor), IdText(id)))
                                  .substr(0, kDescriptionUnits);
        if (!joined.empty()) {
            joined += ",";
        }
        joined += WBASELIB::ToUtf8(description);
    }
    return joined;
}

void HostInfoCollector::CollectSoundCards(HostInformation& info) const {
    // Multimedia audio (0401) and high-definition audio (0403) controllers.
    if (const auto cards = PciDescriptions({"0401", "0403"})) {
        info.SoundCardModel = WBASELIB::FromUtf8(*cards);
        KX_TRACE("SoundCard\t:%s\n", WBASELIB::ToUtf8(info.SoundCardModel).c_str());
    }
}

void HostInfoCollector::CollectDisplayCards(HostInformation& info) const {
    // Every display controller (class 03).
    if (const auto cards = PciDescriptions({"03"})) {
        info.GpuModel = WBASELIB::FromUtf8(*cards);
        // Both fields receive the same list.
        info.VideoCardModel = info.GpuModel;
        KX_TRACE("VideoCard\t:%s\n", WBASELIB::ToUtf8(info.GpuModel).c_str());
    }
}

void HostInfoCollector::CollectComputerName(HostInformation& info) const {
    std::optional<std::string> name = ReadLine("proc/sys/kernel/hostname");
    // The platform's own name is asked for only when root_ is the real "/", because under any
    // other root it would describe the running machine rather than the tree.
    if ((!name || name->empty()) && IsSystemRoot()) {
        name = platform::ComputerName();
    }
    // An empty or missing name leaves DeviceName unchanged.
    if (name && !name->empty()) {
        info.DeviceName = WBASELIB::FromUtf8(*name);
    }
}

bool HostInfoCollector::IsSystemRoot() const {
    std::error_code error;
    // With the error_code overload a missing root yields false instead of throwing.
    return std::filesystem::equivalent(root_, "/", error);
}

void HostInfoCollector::FillAVDeviceNames(HostInformation& info, const IAVDeviceNames* devices) {
    if (!devices) {
        return;
    }
    // The three fields are cleared only when a source is given, so a null source keeps any earlier
    // values. Each name is followed by ";", e.g. "Cam A;Cam B;". Camera names are never cut, while
    // microphone and speaker names are cut to 255 units.
    info.CameraModel.clear();
    info.Microphone.clear();
    info.Speaker.clear();
    AppendNames(info.CameraModel, devices->GetCameraNames(), WString::npos);
    AppendNames(info.Microphone, devices->GetCaptureDeviceNames(), kDeviceNameUnits);
    AppendNames(info.Speaker, devices->GetPlayDeviceNames(), kDeviceNameUnits);
}

}  // namespace meetingcore
