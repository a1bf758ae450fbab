#pragma once

#include "kx/IKXUnknown.h"
#include "kx/ILogObject.h"

namespace kx {

inline constexpr Guid IID_ILogManager = MakeGuid("{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}");

// Outputs a category may use (the `outputs` argument of GetCategory).
inline constexpr int kLogToFile = 1;
inline constexpr int kLogToStderr = 2;

// The framework-wide log: one per framework, handed out by the factory's QueryInterface.
class ILogManager : public IKXUnknown {
public:
    // The log object; valid while the manager lives.
    virtual ILogObject* GetLogObject() = 0;
    // The category of that name, made on first request with its outputs, level and flags
    // (flags are reserved: 0). Later requests for the same name answer the same category.
    // None when the name is empty.
    virtual LogCategory* GetCategory(const char* name, int outputs, int level, int flags) = 0;

protected:
    ~ILogManager() = default;
};

}  // namespace kx
