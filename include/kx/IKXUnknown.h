#pragma once

#include <cstdint>

#include "kx/KXDefs.h"

namespace kx {

inline constexpr Guid IID_IKXUnknown = MakeGuid("{6A1E0B52-3D0C-4F0B-9E55-1B8C2E7F4A01}");

// Root of every component interface: reference counting and interface queries. Objects are
// destroyed by their last Release, never with delete.
class IKXUnknown {
public:
    // Sets *out to the object seen as interface `iid` (with a new reference) or to none.
    virtual KXRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IKXUnknown() = default;
};

}  // namespace kx
