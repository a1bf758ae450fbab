/*
 * Owns one local store behind a mutex. Start creates the data folder and opens the store file
 * inside it, GetLocalStore hands the store out only while it is started, and Stop clears the flag
 * and closes the store.
 */
#include "DatabaseManager.h"

#include <filesystem>

namespace kx::framework {

KXRESULT DatabaseManager::QueryInterface(const Guid& iid, void** out) {
    return Offer<IDatabaseManager>(this, IID_IDatabaseManager, iid, out);
}

KXRESULT DatabaseManager::Start(const char* dataFolder, const char* productVersion) {
    // Null and empty folders are refused before the lock is taken.
    if (!dataFolder || !*dataFolder) {
        return KX_E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    const std::filesystem::path folder(dataFolder);
    std::error_code ec;
    // A failure to create the folder is ignored here; whether Open succeeds on the path decides
    // the result.
    std::filesystem::create_directories(folder, ec);
    // A null product version is passed on as an empty text.
    started_ = store_.Open(folder / kStoreFile, productVersion ? productVersion : "");
    return started_ ? KX_OK : KX_E_FAIL;
}

ILocalStore* DatabaseManager::GetLocalStore() {
    std::lock_guard lock(mutex_);
    return started_ ? &store_ : nullptr;
}

void DatabaseManager::Stop() {
    std::lock_guard lock(mutex_);
    started_ = false;
    store_.Close();
}

}  // namespace kx::framework
