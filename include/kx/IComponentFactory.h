#pragma once

#include "kx/IKXUnknown.h"

namespace kx {

// The class id handed to the framework's get-factory entry.
inline constexpr Guid CLSID_ComponentFactory = MakeGuid("{F9C9B576-DE20-47F0-AEC1-2217F2483A25}");
inline constexpr Guid IID_IComponentFactory = MakeGuid("{6A1E0B52-3D0C-4F0B-9E55-1B8C2E7F4A02}");

// The framework's one entry object. Its QueryInterface also hands out the framework-wide
// services (log manager, network service, session manager), shared by every caller.
class IComponentFactory : public IKXUnknown {
public:
    // A new component of class `clsid` seen as interface `iid`. Aggregation (`outer`) is not
    // supported: a non-null outer gives KX_E_NOAGGREGATION. Callers treat a negative result or
    // a null object as failure.
    virtual KXRESULT CreateComponent(const Guid& clsid, const Guid& iid, IKXUnknown* outer,
                                     void** out) = 0;

protected:
    ~IComponentFactory() = default;
};

}  // namespace kx
