#pragma once

#include "kx/IKXUnknown.h"
#include "kx/IMsgPump.h"

namespace kx {

inline constexpr Guid CLSID_MsgPumpFactory = MakeGuid("{32EB6143-FE08-6593-BA1F-05BAEE9DB18A}");
inline constexpr Guid IID_IMsgPumpFactory = MakeGuid("{9BCA0C14-FCFC-A234-9EAA-DFEC8233E890}");

// Pump kinds: 0 work pump, 1 application pump, 2 session-processing pump. Every kind is one
// thread of its own here; the kind is kept for the pump's users.
inline constexpr int kPumpKindWork = 0;
inline constexpr int kPumpKindApplication = 1;
inline constexpr int kPumpKindSession = 2;

class IMsgPumpFactory : public IKXUnknown {
public:
    // A new, stopped pump of `kind` in *out. False (and none) when it cannot be made.
    virtual bool CreatePump(int kind, IMsgPump** out) = 0;
    // Stops and destroys the pump in *pump and clears the variable. None is harmless.
    virtual void ReleasePump(IMsgPump** pump) = 0;

protected:
    ~IMsgPumpFactory() = default;
};

}  // namespace kx
