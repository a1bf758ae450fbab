/*
 * Connects the host application to the configuration centre. Init takes the centre from the
 * component factory and registers this object as its property source, so the centre may call
 * GetPropertyValue, possibly from its own thread, until the destructor withdraws the registration.
 * SetClientProperties fills the property map in UTF-8. LoadLocalFeature and LoadNetFeature parse
 * JSON text and pass each usable value through LocalSet or Set to the centre, and
 * MatchLocalCondition may narrow a property on the way. The property map is shared by these paths,
 * and every access to it holds lock_.
 */
#include "core/ConfigChannel.h"

#include <rapidjson/document.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace meetingcore {
namespace {

// The bytes a client property takes in its UTF-8 form, terminator included.
constexpr int kPropertyBytes = 512;

// The properties whose conditions the channel checks itself; the centre judges the others.
constexpr std::array<std::string_view, 10> kLocallyCheckedProperties = {
    "deciveName",     "cpuModel",       "gpuModel",    "manufacturer", "os",
    "soundCardModel", "videoCardModel", "camaraModel", "microphone",   "speaker"};

constexpr double kFloatMax = 3.4028234e38;

std::string PropertyText(const WBASELIB::WString& value) {
    char buffer[kPropertyBytes] = {};
    // A zero result from the conversion gives an empty property instead of whatever the buffer may
    // hold.
    if (WBASELIB::WideToUtf8(value.c_str(), buffer, kPropertyBytes) == 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

// Parses feature text converted to UTF-8 in `size` bytes; text that does not fit is empty
// and so fails to parse.
bool ParseFeature(const char16_t* text, int size, rapidjson::Document& doc) {
    // The buffer is exactly `size` bytes, so the caller's size must cover the UTF-8 form with its
    // terminator; both loaders refuse sizes of 0 or less before this point.
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    if (WBASELIB::WideToUtf8(text, buffer.data(), size) == 0) {
        buffer[0] = '\0';
    }
    doc.Parse(buffer.data());
    return !doc.HasParseError();
}

// The text of a local feature value; empty for the values that are skipped (null, arrays,
// objects, integers beyond 32 bits and numbers beyond a float's range).
std::string ValueText(const rapidjson::Value& value) {
    if (value.IsString()) {
        return {value.GetString(), value.GetStringLength()};
    }
    if (value.IsBool()) {
        return value.GetBool() ? "true" : "false";
    }
    if (value.IsInt()) {
        return std::to_string(value.GetInt());
    }
    if (value.IsDouble()) {
        const double number = value.GetDouble();
        if (number < -kFloatMax || number > kFloatMax) {
            return {};
        }
        char text[64];
        // Narrowing to float and printing with %f gives six decimals, e.g. 2.5 becomes "2.500000";
        // such text is never empty, so every number in range is kept.
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(static_cast<float>(number)));
        return text;
    }
    return {};
}

}  // namespace

ConfigChannel::~ConfigChannel() {
    // The centre may ask for properties from its own thread; it must not reach a channel
    // that is gone.
    if (service_) {
        service_->RegisterPropertySource(nullptr);
    }
}

int ConfigChannel::Init(kx::IComponentFactory* factory) {
    kx::KXRESULT hr = kx::KX_E_FAIL;
    if (factory) {
        hr = factory->QueryInterface(kx::IID_IConfigCenter, service_.PutVoid());
    }
    if (kx::KX_FAILED(hr) || !service_) {
        // The reset also covers a successful status that left no pointer, so after a failed Init
        // every method's `service_` test finds no centre.
        service_.Reset();
        KX_TRACE("ConfigChannel::Init failed,hr = %08x.\n",
                 static_cast<unsigned>(kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL));
        return 0;
    }
    return service_->RegisterPropertySource(this);
}

int ConfigChannel::Clear() {
    if (!service_) {
        return 0;
    }
    KX_TRACE("ConfigChannel::Clear.\n");
    // Local values are cleared first; when that returns 0, the plain values are left untouched and
    // Clear returns 0.
    if (service_->ClearLocalFeatures() == 0) {
        return 0;
    }
    return service_->ClearFeatures() != 0 ? 1 : 0;
}

void ConfigChannel::SetClientProperties(const HostInformation& info) {
    // Only the names also in kLocallyCheckedProperties take part in condition checks; osVersion,
    // brand and memoryModel are only answered through GetPropertyValue. The keys must be spelled
    // exactly as in that list.
    const std::pair<const char*, const WBASELIB::WString*> fields[] = {
        {"deciveName", &info.DeviceName},
        {"osVersion", &info.OsVersion},
        {"brand", &info.Brand},
        {"cpuModel", &info.CpuModel},
        {"gpuModel", &info.GpuModel},
        {"manufacturer", &info.Manufacturer},
        {"memoryModel", &info.MemoryModel},
        {"os", &info.Os},
        {"soundCardModel", &info.SoundCardModel},
        {"videoCardModel", &info.VideoCardModel},
        {"camaraModel", &info.CameraModel},
        {"microphone", &info.Microphone},
        {"speaker", &info.Speaker},
    };
    // All thirteen values are written under one lock, so the centre never reads a half-updated
    // set; a repeated call overwrites any narrowing that MatchLocalCondition made.
    WBASELIB::WAutoLock guard(&lock_);
    for (const auto& [name, value] : fields) {
        properties_[name] = PropertyText(*value);
    }
}

void ConfigChannel::LoadLocalFeature(const char16_t* text, int size) {
    KX_TRACE("AppComponent::LoadLocalFeature size:%d.\n", size);
    rapidjson::Document doc;
    if (size <= 0) {
        return;
    }
    if (!ParseFeature(text, size, doc)) {
        KX_TRACE("AppComponent::LoadLocalFeature objDoc.HasParseError.\n");
        return;
    }
    if (!doc.IsObject()) {
        return;
    }
    // The expected shape is an object whose members are feature names, each an array of entries
    // such as {"value": 5, "conditions": {"cpuModel": "i7"}}.
    const rapidjson::Value& features = doc;
    for (const auto& feature : features.GetObject()) {
        if (!feature.value.IsArray()) {
            continue;
        }
        for (const auto& entry : feature.value.GetArray()) {
            if (!entry.IsObject() || !entry.HasMember("value")) {
                continue;
            }
            const std::string value = ValueText(entry["value"]);
            // An entry whose value gives empty text is skipped, and later entries of the same
            // feature are still read.
            if (value.empty()) {
                continue;
            }
            const auto conditions = entry.FindMember("conditions");
            if (conditions == entry.MemberEnd() || !conditions->value.IsObject()) {
                // An entry without a "conditions" object ends this feature's array instead: the
                // entries after it are not read.
                break;
            }
            std::vector<kx::FeatureCondition> list;
            for (const auto& condition : conditions->value.GetObject()) {
                // Conditions with non-string values are dropped; an empty conditions object gives
                // a count of 0, which LocalSet passes on without a local check.
                if (condition.value.IsString()) {
                    list.push_back({condition.name.GetString(), condition.value.GetString()});
                }
            }
            LocalSet(feature.name.GetString(), list.data(), static_cast<int>(list.size()),
                     value.c_str());
        }
    }
}

void ConfigChannel::LoadNetFeature(const char16_t* text, int size) {
    KX_TRACE("AppComponent::LoadNetFeature size:%d.\n", size);
    rapidjson::Document doc;
    if (size <= 0) {
        return;
    }
    if (!ParseFeature(text, size, doc)) {
        KX_TRACE("AppComponent::LoadNetFeature objDoc.HasParseError().\n");
        return;
    }
    if (!doc.IsArray()) {
        KX_TRACE("AppComponent::LoadNetFeature !objDoc.IsArray().\n");
        return;
    }
    // The expected shape is an array of objects such as {"code": "x", "value": true}; other
    // elements are skipped, and each kept bool reaches Set as "true" or "false".
    for (const auto& element : doc.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        const auto code = element.FindMember("code");
        const auto value = element.FindMember("value");
        if (code == element.MemberEnd() || value == element.MemberEnd() ||
            !code->value.IsString() || !value->value.IsBool()) {
            continue;
        }
        Set(code->value.GetString(), value->value.GetBool() ? "true" : "false");
    }
}

bool ConfigChannel::MatchLocalCondition(const kx::FeatureCondition& condition) {
    // A condition lacking its name or text is not judged here and counts as matched.
    if (!condition.name || !condition.text) {
        return true;
    }
    bool checkedHere = false;
    for (std::string_view name : kLocallyCheckedProperties) {
        checkedHere = checkedHere || name == condition.name;
    }
    if (!checkedHere) {
        return true;
    }
    WBASELIB::WAutoLock guard(&lock_);
    const auto property = properties_.find(condition.name);
    if (property == properties_.end() ||
        property->second.find(condition.text) == std::string::npos) {
        return false;
    }
    // For example, the property "Intel Core i7-9700" and the text "i7" match and the property
    // becomes "i7"; a later condition "9700" on cpuModel then fails, because "i7" does not contain
    // it.
    property->second = condition.text;
    return true;
}

int ConfigChannel::LocalSet(const char* key, const kx::FeatureCondition* conditions, int count,
                            const char* value) {
    if (!service_ || !key || !value || key[0] == '\0') {
        return 0;
    }
    KX_TRACE("ConfigChannel::LocalSet %s,%s,condNum:%d.\n", key, value, count);
    // Only the first condition is checked here, yet all `count` conditions still go to the centre;
    // a failed match returns 0 without reaching it.
    if (conditions && count > 0 && !MatchLocalCondition(conditions[0])) {
        return 0;
    }
    return service_->SetLocalFeature(key, conditions, count, value);
}

int ConfigChannel::QueryLocalFeature(const char* key, char* buffer, int* length) {
    if (!service_ || !key || !buffer || key[0] == '\0') {
        return 0;
    }
    return service_->QueryLocalFeature(key, buffer, length);
}

int ConfigChannel::Set(const char* code, const char* value) {
    if (!service_ || !code || !value || code[0] == '\0') {
        return 0;
    }
    const int result = service_->SetFeature(code, value);
    KX_TRACE("ConfigChannel::Set %s,%s. Result:%s.\n", code, value, result < 0 ? "Failed" : "Ok");
    return result;
}

int ConfigChannel::QueryFeature(const char* key, char* buffer, int* length) {
    if (!service_ || !key || !buffer || key[0] == '\0') {
        return 0;
    }
    return service_->QueryFeature(key, buffer, length);
}

int ConfigChannel::GetPropertyValue(const char* name, char* buffer, int* length) {
    if (!name || !buffer || !length) {
        return 0;
    }
    // The value is copied under the lock and written out after it, so the caller's buffer is
    // filled without holding lock_.
    std::string value;
    {
        WBASELIB::WAutoLock guard(&lock_);
        const auto property = properties_.find(name);
        if (property == properties_.end()) {
            return 0;
        }
        value = property->second;
    }
    KX_TRACE("ConfigChannel::GetPropertyValue k:%s, v:%s, len:%d.\n", name, value.c_str(), *length);
    // Up to *length bytes are copied: the value "abc" with *length 8 arrives terminated, while
    // *length 2 gives "ab" with no terminator. In both cases *length then becomes 3, the length
    // without terminator, so the caller can compare it with the room it gave.
    if (*length > 0) {
        std::strncpy(buffer, value.c_str(), static_cast<size_t>(*length));
    }
    *length = static_cast<int>(value.size());
    return 1;
}

}  // namespace meetingcore
