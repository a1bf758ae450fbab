#pragma once

#include "kx/IKXUnknown.h"
#include "kx/ILocalStore.h"

namespace kx {

inline constexpr Guid CLSID_DatabaseManager = MakeGuid("{842E6574-7314-4CB7-9A9A-E061A254DACF}");
inline constexpr Guid IID_IDatabaseManager = MakeGuid("{020097D2-E211-4A44-9DE8-F485CB49EADD}");

class IDatabaseManager : public IKXUnknown {
public:
    // Opens (creating when missing) the store "store.db" in `dataFolder` (UTF-8) and records
    // the product version. Negative on failure; starting a started manager restarts it.
    virtual KXRESULT Start(const char* dataFolder, const char* productVersion) = 0;
    // The local store while started, else none. Owned by the manager.
    virtual ILocalStore* GetLocalStore() = 0;
    // Closes the store; also done by the last Release.
    virtual void Stop() = 0;

protected:
    ~IDatabaseManager() = default;
};

}  // namespace kx
