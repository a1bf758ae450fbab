/*
 * Keeps feature values in memory in three kinds: plain features set by key, local features whose
 * values hold only when conditions on the client's properties match, and framework values fixed at
 * construction. Every incoming text is bounded by Bounded, and every answer goes out through
 * Answer's buffer protocol. QueryFeature prefers a matching local value over a plain one. Matching
 * copies a key's local values under mutex_, then asks the registered property source without the
 * lock, reading each property through a growing buffer.
 */
#include "ConfigCenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kx::framework {
namespace {

// A text the centre accepts: present and of at most kMaxText bytes.
std::optional<std::string> Bounded(const char* text) {
    if (!text)
        return std::nullopt;
    // strnlen stops at kMaxText + 1, so a text is never read more than one byte past the limit. A
    // 4097-byte text is refused.
    const std::size_t length = strnlen(text, ConfigCenter::kMaxText + 1);
    if (length > ConfigCenter::kMaxText)
        return std::nullopt;
    return std::string(text, length);
}

// Hands `value` out as the queries do: with its zero when the buffer holds it (1), else the
// size needed in *length (0).
int Answer(const std::optional<std::string>& value, char* buffer, int* length) {
    // With no length pointer there is nowhere to report, so nothing is written.
    if (!length)
        return 0;
    // A missing value answers 0 with *length 0. A present value too big for the buffer answers 0
    // with the size it needs.
    if (!value) {
        *length = 0;
        return 0;
    }
    // needed counts the terminating zero: "abc" needs 4, so a 3-byte buffer gets *length = 4 and
    // no bytes.
    const int needed = static_cast<int>(value->size()) + 1;
    if (!buffer || *length < needed) {
        *length = needed;
        return 0;
    }
    std::memcpy(buffer, value->c_str(), needed);
    *length = static_cast<int>(value->size());
    return 1;
}

}  // namespace

ConfigCenter::ConfigCenter() {
    // If the variable is absent, empty or longer than kMaxText, the value is "0"; otherwise its
    // text is kept as it is.
    const char* screenShare = std::getenv("KX_KSP_SS_ENABLE");
    frameworkValues_["ksp.ss.enable"] =
        Bounded(screenShare).value_or("").empty() ? "0" : std::string(screenShare);
}

int ConfigCenter::SetFeature(const char* code, const char* value) {
    const auto key = Bounded(code);
    const auto text = Bounded(value);
    if (!key || key->empty() || !text)
        return -1;
    std::lock_guard lock(mutex_);
    // A full map still accepts new values for keys it already holds.
    if (features_.size() >= kMaxKeys && !features_.contains(*key))
        return -1;
    features_[*key] = *text;
    return 0;
}

int ConfigCenter::QueryFeature(const char* key, char* buffer, int* length) {
    const auto name = Bounded(key);
    if (!name)
        return Answer(std::nullopt, buffer, length);
    std::optional<std::string> value = MatchLocal(*name);
    if (!value) {
        std::lock_guard lock(mutex_);
        if (auto it = features_.find(*name); it != features_.end())
            value = it->second;
    }
    return Answer(value, buffer, length);
}

int ConfigCenter::QueryLocalFeature(const char* key, char* buffer, int* length) {
    const auto name = Bounded(key);
    return Answer(name ? MatchLocal(*name) : std::nullopt, buffer, length);
}

int ConfigCenter::ClearFeatures() {
    std::lock_guard lock(mutex_);
    features_.clear();
    return 1;
}

int ConfigCenter::ClearLocalFeatures() {
    std::lock_guard lock(mutex_);
    localFeatures_.clear();
    return 1;
}

int ConfigCenter::SetLocalFeature(const char* key, const FeatureCondition* conditions, int count,
                                  const char* value) {
    const auto name = Bounded(key);
    const auto text = Bounded(value);
    // Failures here answer 0, not the -1 that SetFeature uses.
    if (!name || name->empty() || !text || count < 0 || count > kMaxConditions ||
        (count > 0 && !conditions))
        return 0;
    // The value is built fully before locking, so a bad condition leaves nothing stored.
    LocalValue local{{}, *text};
    for (int i = 0; i < count; ++i) {
        const auto property = Bounded(conditions[i].name);
        const auto part = Bounded(conditions[i].text);
        if (!property || !part)
            return 0;
        local.conditions.emplace_back(*property, *part);
    }
    std::lock_guard lock(mutex_);
    auto it = localFeatures_.find(*name);
    if (it == localFeatures_.end()) {
        // A new key is refused once kMaxKeys keys exist.
        if (localFeatures_.size() >= kMaxKeys)
            return 0;
        it = localFeatures_.emplace(*name, std::vector<LocalValue>()).first;
    }
    // The same conditions again replace that value; new conditions come after the others.
    auto& values = it->second;
    for (LocalValue& existing : values) {
        // Conditions compare in order, so the same pairs in a different order make a separate
        // value.
        if (existing.conditions == local.conditions) {
            existing.value = local.value;
            return 1;
        }
    }
    // Past kMaxLocalValues, only values whose conditions already exist can change.
    if (values.size() >= kMaxLocalValues)
        return 0;
    values.push_back(std::move(local));
    return 1;
}

int ConfigCenter::RegisterPropertySource(IGetClientProperty* source) {
    source_.Replace(source);
    return 1;
}

int ConfigCenter::GetFrameworkValue(const char* name, char* buffer, int* length) {
    const auto setting = Bounded(name);
    std::optional<std::string> value;
    if (setting) {
        std::lock_guard lock(mutex_);
        if (auto it = frameworkValues_.find(*setting); it != frameworkValues_.end())
            value = it->second;
    }
    return Answer(value, buffer, length);
}

std::optional<std::string> ConfigCenter::MatchLocal(const std::string& key) {
    std::vector<LocalValue> candidates;
    {
        std::lock_guard lock(mutex_);
        auto it = localFeatures_.find(key);
        if (it == localFeatures_.end())
            return std::nullopt;
        candidates = it->second;
    }
    // The property source is asked without the centre's lock: it may ask the centre itself.
    for (const LocalValue& candidate : candidates) {
        // Candidates are tried in the order they were added, and the first whose conditions all
        // hold wins.
        if (Holds(candidate.conditions))
            return candidate.value;
    }
    return std::nullopt;
}

bool ConfigCenter::Holds(const Conditions& conditions) {
    // A value with no conditions holds even when no property source is registered.
    if (conditions.empty())
        return true;
    bool holds = false;
    bool asked = false;
    // Each source visited overwrites holds, so the last one visited decides.
    source_.ForEach([&](IGetClientProperty* source) {
        asked = true;
        holds = std::all_of(conditions.begin(), conditions.end(), [&](const auto& condition) {
            const auto value = Property(source, condition.first);
            // A condition holds when its text appears anywhere in the property's value. A missing
            // property fails it.
            return value && value->find(condition.second) != std::string::npos;
        });
    });
    // With no registered source, a conditional value never holds.
    return asked && holds;
}

std::optional<std::string> ConfigCenter::Property(IGetClientProperty* source,
                                                  const std::string& name) {
    std::string buffer(512, '\0');
    for (;;) {
        int length = static_cast<int>(buffer.size());
        // The source fills the buffer and sets length. A length larger than the buffer asks for
        // more room, and the loop retries at that size.
        if (!source->GetPropertyValue(name.c_str(), buffer.data(), &length))
            return std::nullopt;
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) <= buffer.size()) {
            // Trims the 512-byte buffer to the length actually written.
            buffer.resize(length);
            return buffer;
        }
        // A property needing more than kMaxText bytes is dropped instead of growing the buffer
        // without bound.
        if (static_cast<std::size_t>(length) > kMaxText)
            return std::nullopt;  // a property longer than any condition could look at
        buffer.assign(length, '\0');
    }
}

}  // namespace kx::framework
