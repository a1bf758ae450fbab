#pragma once

#include "kx/IKXUnknown.h"

namespace kx {

// The configuration centre: feature switches, by key, with conditions over the client's
// properties; it also answers the framework's own settings.
inline constexpr Guid IID_IConfigCenter = MakeGuid("{99DF8337-2157-4758-8C09-6C085FEF54EE}");

// One condition of a local feature value: the client property `name` must match `text`.
struct FeatureCondition {
    const char* name = nullptr;
    const char* text = nullptr;
};

// Answers the centre's questions about the client (device name, CPU, graphics card, ...).
class IGetClientProperty {
public:
    // 1 when the property exists: its value is copied into `buffer` (at most *length bytes,
    // not terminated when it fills them) and *length set to the value's length; else 0.
    virtual int GetPropertyValue(const char* name, char* buffer, int* length) = 0;

protected:
    ~IGetClientProperty() = default;
};

// Texts are UTF-8 and zero-terminated. Queries copy the value with its zero into `buffer` of
// *length bytes and set *length to the value's length; they answer 0 when the key has no
// value or the buffer is too small (then *length is the size needed).
class IConfigCenter : public IKXUnknown {
public:
    // Sets a feature value that holds for every client (the service's own, or the net data).
    // Negative on failure.
    virtual int SetFeature(const char* code, const char* value) = 0;
    // The value of a feature as it holds for this client (a local value whose conditions hold
    // wins over a plain one).
    virtual int QueryFeature(const char* key, char* buffer, int* length) = 0;
    // Forgets every plain value; non-zero on success.
    virtual int ClearFeatures() = 0;
    // Forgets every local value; non-zero on success.
    virtual int ClearLocalFeatures() = 0;
    // A local value that holds when every condition holds: a property whose value contains
    // the condition's text (the property source is asked). Non-zero on success.
    virtual int SetLocalFeature(const char* key, const FeatureCondition* conditions, int count,
                                const char* value) = 0;
    // The local value of a feature whose conditions hold, without the plain one.
    virtual int QueryLocalFeature(const char* key, char* buffer, int* length) = 0;
    // The source of the client's properties (none unregisters). Non-zero on success.
    virtual int RegisterPropertySource(IGetClientProperty* source) = 0;
    // A setting of the framework's configuration (for example "ksp.ss.enable"), as text.
    virtual int GetFrameworkValue(const char* name, char* buffer, int* length) = 0;

protected:
    ~IConfigCenter() = default;
};

}  // namespace kx
