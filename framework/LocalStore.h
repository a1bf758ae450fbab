#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "kx/ILocalStore.h"

struct sqlite3;

namespace kx::framework {

// The local key-value store over one SQLite file: table "kv" (key -> text or integer) and
// table "records" (name -> fixed binary record).
class LocalStore final : public ILocalStore {
public:
    LocalStore() = default;
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;
    virtual ~LocalStore();

    // Opens or creates the file and its tables; false (and closed) on failure.
    bool Open(const std::filesystem::path& file, const std::string& productVersion);
    void Close();

    bool Save(const char16_t* key, const char16_t* value) override;
    bool Remove(const char16_t* key) override;
    bool WriteStyleRecord(const StyleRecord& record) override;
    bool ReadStyleRecord(StyleRecord* record) override;
    bool GetString(const char16_t* key, char16_t* buffer, int* length) override;
    bool GetInt(const char16_t* key, int64_t* value) override;
    bool SetString(const char16_t* key, const char16_t* value) override;
    bool SetInt(const char16_t* key, int64_t value) override;
    int GetLastError() const override { return lastError_.load(); }

private:
    bool Fail(int error) {
        lastError_ = error;
        return false;
    }
    bool Succeed() {
        lastError_ = kStoreOk;
        return true;
    }
    bool Exec(const char* sql);

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::atomic<int> lastError_{kStoreOk};
};

}  // namespace kx::framework
