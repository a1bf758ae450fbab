#pragma once

#include <map>
#include <string>

#include "base/WLock.h"
#include "core/IConfigChannel.h"
#include "kx/IComponentFactory.h"
#include "kx/IConfigCenter.h"
#include "kx/KXPtr.h"
#include "records/HostInformation.h"

namespace meetingcore {

// Feeds the configuration centre with the feature data the product ships and the data stored
// locally (both JSON), and answers the centre's questions about the client's own properties.
// A local value whose first condition names a hardware property is checked here: the property
// must contain the condition's text, and then takes that text as its value for the rest of the
// process.
class ConfigChannel final : public IConfigChannel, public kx::IGetClientProperty {
public:
    ConfigChannel() = default;
    ConfigChannel(const ConfigChannel&) = delete;
    ConfigChannel& operator=(const ConfigChannel&) = delete;
    ~ConfigChannel() override;

    // Takes the centre from the factory and registers as its property source; 0 without centre.
    int Init(kx::IComponentFactory* factory);
    // Forgets the centre's local and plain values; 1 when both were forgotten.
    int Clear();
    void SetClientProperties(const HostInformation& info);
    // `size` is the room of the UTF-8 form in bytes (its terminator included).
    void LoadLocalFeature(const char16_t* text, int size);
    void LoadNetFeature(const char16_t* text, int size);

    int LocalSet(const char* key, const kx::FeatureCondition* conditions, int count,
                 const char* value) override;
    int QueryLocalFeature(const char* key, char* buffer, int* length) override;
    int Set(const char* code, const char* value) override;
    int QueryFeature(const char* key, char* buffer, int* length) override;

    int GetPropertyValue(const char* name, char* buffer, int* length) override;

private:
    // The first condition of a local value, when it names a property checked here: true when
    // the property contains its text (the property then becomes that text).
    bool MatchLocalCondition(const kx::FeatureCondition& condition);

    WBASELIB::WLock lock_;
    std::map<std::string, std::string> properties_;
    kx::KXPtr<kx::IConfigCenter> service_;
};

}  // namespace meetingcore
