#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ListenerSet.h"
#include "RefCounted.h"
#include "kx/IConfigCenter.h"

namespace kx::framework {

// The framework's configuration centre, in memory: plain feature values, local feature values
// with conditions over the client's properties (asked of the property source when a value is
// queried), and the framework's own settings.
class ConfigCenter final : public RefCounted<IConfigCenter> {
public:
    // What callers can make the centre hold.
    static constexpr std::size_t kMaxText = 4096;       // bytes of a key, value or condition text
    static constexpr std::size_t kMaxKeys = 4096;       // of plain values, and of local values
    static constexpr std::size_t kMaxLocalValues = 64;  // per key
    static constexpr int kMaxConditions = 64;           // per local value

    // The framework setting "ksp.ss.enable" comes from KX_KSP_SS_ENABLE ("0" without it).
    ConfigCenter();

    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IConfigCenter>(this, IID_IConfigCenter, iid, out);
    }

    int SetFeature(const char* code, const char* value) override;
    int QueryFeature(const char* key, char* buffer, int* length) override;
    int ClearFeatures() override;
    int ClearLocalFeatures() override;
    int SetLocalFeature(const char* key, const FeatureCondition* conditions, int count,
                        const char* value) override;
    int QueryLocalFeature(const char* key, char* buffer, int* length) override;
    int RegisterPropertySource(IGetClientProperty* source) override;
    int GetFrameworkValue(const char* name, char* buffer, int* length) override;

private:
    using Conditions = std::vector<std::pair<std::string, std::string>>;
    struct LocalValue {
        Conditions conditions;
        std::string value;
    };

    ~ConfigCenter() override = default;

    // The first local value of `key` whose conditions hold now.
    std::optional<std::string> MatchLocal(const std::string& key);
    bool Holds(const Conditions& conditions);
    std::optional<std::string> Property(IGetClientProperty* source, const std::string& name);

    std::mutex mutex_;
    std::map<std::string, std::string> features_;
    std::map<std::string, std::vector<LocalValue>> localFeatures_;
    std::map<std::string, std::string> frameworkValues_;
    ListenerSet<IGetClientProperty> source_;
};

}  // namespace kx::framework
