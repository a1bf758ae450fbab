/*
 * Declares the database manager, a reference-counted IDatabaseManager whose destructor calls Stop,
 * so the store is closed when the object is destroyed.
 */
#pragma once

#include <mutex>

#include "LocalStore.h"
#include "RefCounted.h"
#include "kx/IDatabaseManager.h"

namespace kx::framework {

class DatabaseManager final : public RefCounted<IDatabaseManager> {
public:
    static constexpr const char* kStoreFile = "store.db";

    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    KXRESULT Start(const char* dataFolder, const char* productVersion) override;
    ILocalStore* GetLocalStore() override;
    void Stop() override;

private:
    // Private, so the object cannot be deleted directly by outside code.
    ~DatabaseManager() override { Stop(); }

    std::mutex mutex_;
    bool started_ = false;
    // Handed out by GetLocalStore only while started_ is set.
    LocalStore store_;
};

}  // namespace kx::framework
