// The library's one export: the entry table the core's loader reads.
#include "kx/KXDll.h"

#include <mutex>
#include <optional>

#include "ComponentFactory.h"
#include "kx/IComponentFactory.h"

namespace {

using kx::framework::FrameworkConfig;

std::mutex g_mutex;
// Guarded by g_mutex; while it is empty, GetFactory answers KX_E_FAIL.
std::optional<FrameworkConfig> g_config;  // set between initialise and uninitialise

// A second call replaces the earlier config. A null searchList becomes empty, and a null or empty
// dataFolder leaves the path empty.
kx::KXRESULT Initialize(int flag, const char* searchList, const char* dataFolder) {
    std::lock_guard lock(g_mutex);
    FrameworkConfig config;
    config.flag = flag;
    config.searchList = searchList ? searchList : "";
    if (dataFolder && *dataFolder)
        config.dataFolder = dataFolder;
    g_config = std::move(config);
    return kx::KX_OK;
}

void Uninitialize() {
    std::lock_guard lock(g_mutex);
    g_config.reset();
}

kx::KXRESULT GetFactory(const kx::Guid* clsid, void** out) {
    if (!clsid || !out)
        return kx::KX_E_POINTER;
    *out = nullptr;
    if (*clsid != kx::CLSID_ComponentFactory)
        return kx::KX_E_CLASSNOTAVAILABLE;
    // The factory is built under the lock, so Uninitialize cannot clear the config while it is in
    // use.
    std::lock_guard lock(g_mutex);
    if (!g_config)
        return kx::KX_E_FAIL;
    auto* factory = new (std::nothrow) kx::framework::ComponentFactory(*g_config);
    if (!factory)
        return kx::KX_E_OUTOFMEMORY;
    *out = static_cast<kx::IComponentFactory*>(factory);
    return kx::KX_OK;
}

}  // namespace

// The table is filled only when its size matches kKXDllTableSize; a table of another layout gets
// KX_E_INVALIDARG and is left untouched.
extern "C" __attribute__((visibility("default"))) kx::KXRESULT KXDll(kx::KXDllTable* table) {
    if (!table || table->size != kx::kKXDllTableSize) {
        return kx::KX_E_INVALIDARG;
    }
    table->initialize = &Initialize;
    table->uninitialize = &Uninitialize;
    table->getFactory = &GetFactory;
    return kx::KX_OK;
}
