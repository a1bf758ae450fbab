// Feeds arbitrary bytes to the feature channel as stored feature data (first byte: bit 0 set for
// the local features, clear for the net ones; the rest is the UTF-8 text the local store keeps),
// on the framework's real configuration centre, and checks what the centre then holds: net
// features only ever take "true" or "false", and no value goes beyond the centre's bounds.
#include <rapidjson/document.h>

#include <string>
#include <string_view>

#include "ComponentFactory.h"
#include "ConfigCenter.h"
#include "FuzzSupport.h"
#include "base/TextConv.h"
#include "core/ConfigChannel.h"

namespace {

void Check(bool holds) {
    if (!holds)
        __builtin_trap();
}

meetingcore::ConfigChannel& Channel() {
    static kx::framework::ComponentFactory* factory =
        new kx::framework::ComponentFactory(kx::framework::FrameworkConfig{});
    static meetingcore::ConfigChannel* channel = [] {
        auto* made = new meetingcore::ConfigChannel();
        Check(made->Init(factory) == 1);
        meetingcore::HostInformation host;
        host.GpuModel = u"Mesa Intel(R) UHD Graphics 620";
        host.Os = u"Linux";
        made->SetClientProperties(host);
        return made;
    }();
    return *channel;
}

// The value the centre holds for `key`, checked against its bounds; empty when it holds none.
std::string Held(meetingcore::ConfigChannel& channel, const char* key, bool local) {
    std::string buffer(kx::framework::ConfigCenter::kMaxText + 1, '\0');
    int length = static_cast<int>(buffer.size());
    const int found = local ? channel.QueryLocalFeature(key, buffer.data(), &length)
                            : channel.QueryFeature(key, buffer.data(), &length);
    if (!found) {
        return {};
    }
    Check(length >= 0 && static_cast<std::size_t>(length) <= kx::framework::ConfigCenter::kMaxText);
    return buffer.substr(0, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    if (size == 0 || size > 65536) {
        return 0;
    }
    const bool local = (data[0] & 1) != 0;
    const std::string_view utf8(reinterpret_cast<const char*>(data) + 1, size - 1);
    const WBASELIB::WString text = WBASELIB::FromUtf8(utf8);
    meetingcore::ConfigChannel& channel = Channel();
    channel.Clear();
    const int room = text.empty() ? 0 : static_cast<int>(text.size()) * 3 + 2;
    if (local) {
        channel.LoadLocalFeature(text.c_str(), room);
    } else {
        channel.LoadNetFeature(text.c_str(), room);
    }

    // Ask the centre for every name the text may have set.
    rapidjson::Document parsed;
    parsed.Parse(std::string(utf8).c_str());
    if (parsed.HasParseError()) {
        return 0;
    }
    const rapidjson::Value& doc = parsed;
    if (local && doc.IsObject()) {
        for (const auto& feature : doc.GetObject()) {
            Held(channel, feature.name.GetString(), true);
        }
    } else if (!local && doc.IsArray()) {
        for (const auto& element : doc.GetArray()) {
            if (!element.IsObject() || !element.HasMember("code") || !element["code"].IsString()) {
                continue;
            }
            const std::string value = Held(channel, element["code"].GetString(), false);
            Check(value.empty() || value == "true" || value == "false");
        }
    }
    return 0;
}
