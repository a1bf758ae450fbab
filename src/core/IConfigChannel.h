#pragma once

#include "kx/IConfigCenter.h"

namespace meetingcore {

// The feature channel as the application component drives it: local values with conditions,
// plain values, and the two questions forwarded to the configuration centre. Results are the
// centre's, 0 when the call was refused before reaching it.
class IConfigChannel {
public:
    virtual ~IConfigChannel() = default;
    // A local value of `key` that holds under `conditions`.
    virtual int LocalSet(const char* key, const kx::FeatureCondition* conditions, int count,
                         const char* value) = 0;
    // The centre's local value of `key` (its QueryLocalFeature).
    virtual int QueryLocalFeature(const char* key, char* buffer, int* length) = 0;
    // A plain value of `code`.
    virtual int Set(const char* code, const char* value) = 0;
    // The centre's value of `key` for this client (its QueryFeature).
    virtual int QueryFeature(const char* key, char* buffer, int* length) = 0;
};

}  // namespace meetingcore
