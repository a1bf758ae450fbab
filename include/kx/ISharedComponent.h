#pragma once

#include "kx/IKXUnknown.h"

namespace kx {

inline constexpr Guid CLSID_SharedComponent = MakeGuid("{2CBDB34D-C74A-4C0F-8D31-17B7A20D4570}");
inline constexpr Guid IID_ISharedComponent = MakeGuid("{2CBDB34D-C74A-4C0F-8D31-17B7A20D4569}");

// The component shared by every meeting of the process, handed to each meeting's own component.
class ISharedComponent : public IKXUnknown {
public:
    // 0 on success.
    virtual int Init(intptr_t arg) = 0;
    virtual bool IsInitialised() const = 0;

protected:
    ~ISharedComponent() = default;
};

}  // namespace kx
