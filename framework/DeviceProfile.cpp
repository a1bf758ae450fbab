/*
 * Turns a JSON device profile into a DeviceProfile and rereads the profile file named by
 * KX_DEVICE_PROFILE. ReadProfileFile loads the bytes with a size cap. ParseDeviceProfile parses
 * them with rapidjson and hands the document to a ProfileReader, whose readers fill capture,
 * playback, cameras and the two default indices in that order. The reader keeps only the first
 * problem as the caller's error text, the device loops stop once a problem is found, and any
 * problem rejects the whole profile. DeviceProfileSource::Read falls back to the last good
 * profile, or to the built-in one, when the file cannot be used.
 */
#include "DeviceProfile.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace kx::framework {
namespace {

using Value = rapidjson::Value;
using WBASELIB::WString;

// Microphone frequencies must stay strictly below this limit; Microphone checks it.
constexpr double kMaxFrequency = 24000;  // half the capture rate

// Collects the first problem of a profile; every reader stops once one is found.
class ProfileReader {
public:
    // error may be null; failures are then only recorded in failed_.
    explicit ProfileReader(std::string* error) : error_(error) {}

    bool Failed() const { return failed_; }

    // Only the first reason is written; later calls only keep failed_ set. It returns false so
    // that a reader can end with return Fail(...).
    bool Fail(const std::string& why) {
        if (!failed_ && error_)
            *error_ = why;
        failed_ = true;
        return false;
    }

    // An optional array member; false (with the reason) when it is there but not an array or
    // longer than the device limit.
    const Value* Devices(const Value& root, const char* key) {
        auto it = root.FindMember(key);
        if (it == root.MemberEnd())
            return nullptr;
        if (!it->value.IsArray()) {
            Fail(std::string("\"") + key + "\" is not an array");
            return nullptr;
        }
        // For example, a "capture" array of 65 items is refused here before any item is read.
        if (it->value.Size() > kMaxProfileDevices) {
            Fail(std::string("\"") + key + "\" lists more than 64 devices");
            return nullptr;
        }
        return &it->value;
    }

    // A text member (absent gives empty) of at most the name length.
    bool Text(const Value& object, const char* key, const std::string& where, WString& out) {
        // A missing member leaves out as it was and counts as success.
        auto it = object.FindMember(key);
        if (it == object.MemberEnd())
            return true;
        if (!it->value.IsString())
            return Fail(where + ": \"" + key + "\" is not a text");
        return Name(it->value, where + ": \"" + key + "\"", out);
    }

    bool Name(const Value& value, const std::string& where, WString& out) {
        // The limit is checked in UTF-16 units after conversion, not in UTF-8 bytes; for example,
        // 300 ASCII characters give 300 units and fail.
        out = WBASELIB::FromUtf8({value.GetString(), value.GetStringLength()});
        if (out.size() > kMaxProfileNameLength)
            return Fail(where + " is longer than 255 characters");
        return true;
    }

    // Reads one array of audio devices. Microphones also take frequency and howl, and loudspeakers
    // take an optional file. Items read before a problem are returned, but the caller drops the
    // whole profile once Failed is true.
    std::vector<AudioDeviceEntry> AudioDevices(const Value& root, const char* key,
                                               bool microphones) {
        std::vector<AudioDeviceEntry> devices;
        const Value* list = Devices(root, key);
        if (!list)
            return devices;
        // Microphone reports its problems only through Fail, so the failed_ test in this condition
        // is what ends the loop after one of them.
        for (rapidjson::SizeType i = 0; i < list->Size() && !failed_; ++i) {
            const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            const Value& item = (*list)[i];
            if (!item.IsObject()) {
                Fail(where + " is not an object");
                break;
            }
            AudioDeviceEntry device;
            auto name = item.FindMember("name");
            if (name == item.MemberEnd() || !name->value.IsString()) {
                Fail(where + " has no \"name\" text");
                break;
            }
            // The name is required, unlike the other text members, and it is checked against the
            // length limit.
            if (!Name(name->value, where + ": \"name\"", device.name))
                break;
            if (microphones)
                Microphone(item, where, device);
            else if (!Text(item, "file", where, device.file))
                break;
            devices.push_back(std::move(device));
        }
        return devices;
    }

    std::vector<CameraEntry> Cameras(const Value& root) {
        std::vector<CameraEntry> cameras;
        const Value* list = Devices(root, "cameras");
        if (!list)
            return cameras;
        // The ids seen so far, used to refuse a duplicate. Any int is accepted, including 0 and
        // negative values.
        std::set<int32_t> ids;
        for (rapidjson::SizeType i = 0; i < list->Size() && !failed_; ++i) {
            const std::string where = "cameras[" + std::to_string(i) + "]";
            const Value& item = (*list)[i];
            if (!item.IsObject()) {
                Fail(where + " is not an object");
                break;
            }
            CameraEntry camera;
            auto id = item.FindMember("id");
            if (id == item.MemberEnd() || !id->value.IsInt()) {
                Fail(where + " has no integer \"id\"");
                break;
            }
            camera.id = id->value.GetInt();
            if (!ids.insert(camera.id).second) {
                Fail(where + ": the id " + std::to_string(camera.id) + " is used twice");
                break;
            }
            // The second text is not read once the first fails.
            if (!Text(item, "path", where, camera.path) || !Text(item, "name", where, camera.name))
                break;
            // Inputs reports its own problems through Fail. The camera is still added, and the
            // failed_ test ends the loop.
            camera.inputs = Inputs(item, where);
            cameras.push_back(std::move(camera));
        }
        return cameras;
    }

    // Index of the device named by the optional member `key`; the first device without it or
    // when it names none of the devices.
    int DefaultIndex(const Value& root, const char* key,
                     const std::vector<AudioDeviceEntry>& devices) {
        // With no devices the answer is -1, whatever the member holds; the member is not even
        // checked then.
        if (devices.empty())
            return -1;
        auto it = root.FindMember(key);
        if (it == root.MemberEnd())
            return 0;
        if (!it->value.IsString()) {
            Fail(std::string("\"") + key + "\" is not a text");
            return -1;
        }
        // Names are compared exactly after UTF-8 conversion, so the match is case-sensitive.
        const WString name =
            WBASELIB::FromUtf8({it->value.GetString(), it->value.GetStringLength()});
        // When names repeat, the first device with the name wins.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].name == name)
                return static_cast<int>(i);
        }
        return 0;  // the default device was unplugged: the first stands in for it
    }

private:
    void Microphone(const Value& item, const std::string& where, AudioDeviceEntry& device) {
        // Accepts any JSON number in the open range from 0 to 24000; for example, 440 and 0.5
        // pass, while 0 and 24000 fail. Integers pass too, through GetDouble.
        if (auto it = item.FindMember("frequency"); it != item.MemberEnd()) {
            if (!it->value.IsNumber() || !(it->value.GetDouble() > 0) ||
                it->value.GetDouble() >= kMaxFrequency) {
                Fail(where + ": \"frequency\" is not a number above 0 and below 24000");
                return;
            }
            device.frequency = it->value.GetDouble();
        }
        // Only a JSON boolean is accepted; 0 or 1 is refused.
        if (auto it = item.FindMember("howl"); it != item.MemberEnd()) {
            if (!it->value.IsBool()) {
                Fail(where + ": \"howl\" is not true or false");
                return;
            }
            device.howl = it->value.GetBool();
        }
    }

    // A camera without "inputs" gets one input named Camera, while an empty array gives no inputs
    // at all.
    std::vector<WString> Inputs(const Value& item, const std::string& where) {
        auto it = item.FindMember("inputs");
        if (it == item.MemberEnd())
            return {u"Camera"};
        // On any failure the inputs come back empty, and the reader's failed state ends the camera
        // loop.
        if (!it->value.IsArray() || it->value.Size() > kMaxProfileDevices) {
            Fail(where + ": \"inputs\" is not an array of at most 64 texts");
            return {};
        }
        std::vector<WString> inputs;
        for (const Value& input : it->value.GetArray()) {
            WString name;
            if (!input.IsString()) {
                Fail(where + ": an input is not a text");
                return {};
            }
            if (!Name(input, where + ": an input", name))
                return {};
            inputs.push_back(std::move(name));
        }
        return inputs;
    }

    std::string* error_;
    bool failed_ = false;
};

// The text of the file, or nothing when it is missing; *error says why a present file cannot
// be used.
std::optional<std::string> ReadProfileFile(const std::filesystem::path& path, std::string* error) {
    // An error inside exists counts as a missing file, so it also leads to the built-in profile.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        *error = "the file cannot be read";
        // A present but unusable file returns an empty text with *error set, which Read tells
        // apart from a missing file, for which it returns nullopt.
        return std::string();
    }
    // Checked before reading, so an oversized file is never loaded; ParseDeviceProfile checks the
    // same limit again on the text.
    if (size > kMaxProfileFileBytes) {
        *error = "the file is larger than 1 MiB";
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized from file_size, so a file that shrinks before the read makes read fail
    // and reports it as unreadable.
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
        *error = "the file cannot be read";
        return std::string();
    }
    return text;
}

}  // namespace

// Each entry is aggregate-initialized as name, frequency and howl; the file member keeps its
// default.
DeviceProfile DeviceProfile::BuiltIn() {
    DeviceProfile profile;
    profile.capture.push_back({u"Built-in Microphone", 440, false});
    profile.playback.push_back({u"Built-in Speakers", 440, false});
    profile.defaultCapture = 0;
    profile.defaultPlayback = 0;
    return profile;
}

std::optional<DeviceProfile> ParseDeviceProfile(std::string_view text, std::string* error) {
    // Checked first, so an oversized text is refused without parsing.
    if (text.size() > kMaxProfileFileBytes) {
        if (error)
            *error = "the profile is larger than 1 MiB";
        return std::nullopt;
    }
    rapidjson::Document document;
    // Iterative parsing: a deeply nested file cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
        text.data(), text.size());
    // The offset counts bytes into text.
    if (document.HasParseError()) {
        if (error) {
            *error = "JSON error at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(document.GetParseError());
        }
        return std::nullopt;
    }
    // An array or a scalar at the top level is refused. An empty object gives a profile with no
    // devices and -1 for both defaults.
    if (!document.IsObject()) {
        if (error)
            *error = "the profile is not a JSON object";
        return std::nullopt;
    }
    ProfileReader reader(error);
    DeviceProfile profile;
    // The order matters, because the defaults are looked up in the lists read just before them.
    profile.capture = reader.AudioDevices(document, "capture", true);
    profile.playback = reader.AudioDevices(document, "playback", false);
    profile.cameras = reader.Cameras(document);
    profile.defaultCapture = reader.DefaultIndex(document, "defaultCapture", profile.capture);
    profile.defaultPlayback = reader.DefaultIndex(document, "defaultPlayback", profile.playback);
    // A problem in any reader rejects the whole profile, even though its lists were filled.
    if (reader.Failed())
        return std::nullopt;
    return profile;
}

DeviceProfile DeviceProfileSource::Read() {
    // The variable is read on every call, so a change to it or to the file takes effect on the
    // next Read.
    const char* variable = std::getenv("KX_DEVICE_PROFILE");
    const std::filesystem::path path = variable ? variable : "";
    // The lock makes concurrent Reads and their updates of lastGood_ take turns.
    std::lock_guard lock(mutex_);
    if (path.empty())
        return DeviceProfile::BuiltIn();
    std::string error;
    const std::optional<std::string> text = ReadProfileFile(path, &error);
    // A missing file gives the built-in profile, not the last good one.
    if (!text)
        return DeviceProfile::BuiltIn();
    std::optional<DeviceProfile> profile;
    // A non-empty error means the file exists but cannot be used, so parsing is skipped and the
    // fallback below applies.
    if (error.empty())
        profile = ParseDeviceProfile(*text, &error);
    if (!profile) {
        KX_TRACE("DeviceProfile: %s cannot be used (%s); the %s profile stays.\n", path.c_str(),
                 error.c_str(), lastGood_ ? "last good" : "built-in");
        return lastGood_ ? *lastGood_ : DeviceProfile::BuiltIn();
    }
    // Only a profile that parsed without a problem replaces lastGood_.
    lastGood_ = profile;
    return *profile;
}

}  // namespace kx::framework
