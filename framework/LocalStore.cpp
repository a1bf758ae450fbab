/*
 * Wraps one SQLite connection behind mutex_. Open closes any earlier connection, then opens or
 * creates the file, makes both tables and stamps the product version. Every other call takes the
 * mutex and checks that a connection is open. It then runs a one-shot Statement and records its
 * outcome through Fail or Succeed, so GetLastError always describes the latest call. Keys come in
 * as UTF-16 and are stored as UTF-8 text. kv values are text or 64-bit integers, and the style
 * record is a 36-byte little-endian blob.
 */
#include "LocalStore.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

#include "base/TextConv.h"

namespace kx::framework {
namespace {

// Both statements run in one sqlite3_exec, and IF NOT EXISTS makes reopening an existing file
// harmless. The kv value column has no declared type, so SQLite keeps each value in the type it
// was bound as; GetInt depends on this to tell integers from text.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value);"
    "CREATE TABLE IF NOT EXISTS records(name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL);";
// The style record's row name in records; Open's product.version row shares that table.
constexpr const char* kStyleRecordName = "display.style";

// A prepared statement freed at scope end.
class Statement {
public:
    // A null db or a failed prepare leaves stmt_ null, so operator bool reports the failure.
    // sqlite3_finalize on null does nothing.
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    bool BindText(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as KeyOf(key) may die
        // right after the bind. The explicit size binds the string's exact bytes.
        return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // Looks up the row whose first parameter is `name`: kStoreOk with the row ready,
    // kStoreNotFound, or kStoreDatabaseError.
    int FindRow(const std::string& name) {
        // Takes only one step, which is enough because name and key are primary keys and match at
        // most one row. SQLITE_BUSY that outlasts the busy timeout counts as a database error.
        if (!BindText(1, name))
            return kStoreDatabaseError;
        const int step = sqlite3_step(stmt_);
        if (step == SQLITE_ROW)
            return kStoreOk;
        return step == SQLITE_DONE ? kStoreNotFound : kStoreDatabaseError;
    }
    // The first column of the current row as text.
    std::string_view Text() {
        // The view points into SQLite's buffer, which is only valid until the statement steps
        // again or is finalized. Column text is asked for before its byte count, so the count
        // measures the text form. A NULL value gives an empty view.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0));
        const int bytes = sqlite3_column_bytes(stmt_, 0);
        return text ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string KeyOf(const char16_t* key) {
    return WBASELIB::ToUtf8(std::u16string_view(key));
}

}  // namespace

LocalStore::~LocalStore() {
    Close();
}

bool LocalStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool LocalStore::Open(const std::filesystem::path& file, const std::string& productVersion) {
    std::lock_guard lock(mutex_);
    // An open connection is closed first, so Open can move the store to another file.
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    // sqlite3_open_v2 may hand back a handle even when it fails, so that handle is closed before
    // db_ is cleared.
    if (sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return Fail(kStoreDatabaseError);
    }
    // Waits up to 2000 ms for locks held by other connections to the file before a statement fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    if (!Exec(kSchema)) {
        sqlite3_close(db_);
        db_ = nullptr;
        return Fail(kStoreDatabaseError);
    }
    // The outcome of the version write is not checked, so a failure there does not fail Open.
    Statement version(db_,
                      "INSERT OR REPLACE INTO records(name, value) VALUES('product.version', ?)");
    if (version && version.BindText(1, productVersion)) {
        sqlite3_step(version.get());
    }
    return Succeed();
}

void LocalStore::Close() {
    std::lock_guard lock(mutex_);
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool LocalStore::SetString(const char16_t* key, const char16_t* value) {
    if (!key || !value)
        return Fail(kStoreBadArgument);
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    // INSERT OR REPLACE overwrites an existing key, and the stored type follows the new value.
    Statement stmt(db_, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)");
    if (!stmt || !stmt.BindText(1, KeyOf(key)) ||
        !stmt.BindText(2, WBASELIB::ToUtf8(std::u16string_view(value))) ||
        sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return Fail(kStoreDatabaseError);
    }
    return Succeed();
}

bool LocalStore::Save(const char16_t* key, const char16_t* value) {
    return SetString(key, value);
}

bool LocalStore::SetInt(const char16_t* key, int64_t value) {
    if (!key)
        return Fail(kStoreBadArgument);
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    Statement stmt(db_, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)");
    if (!stmt || !stmt.BindText(1, KeyOf(key)) ||
        sqlite3_bind_int64(stmt.get(), 2, value) != SQLITE_OK ||
        sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return Fail(kStoreDatabaseError);
    }
    return Succeed();
}

bool LocalStore::Remove(const char16_t* key) {
    if (!key)
        return Fail(kStoreBadArgument);
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    Statement stmt(db_, "DELETE FROM kv WHERE key = ?");
    if (!stmt || !stmt.BindText(1, KeyOf(key)) || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return Fail(kStoreDatabaseError);
    }
    // sqlite3_changes counts the rows the DELETE just removed; the mutex keeps other statements on
    // this connection from running in between. Zero means the key was absent, which reports
    // kStoreNotFound even though the DELETE itself succeeded.
    return sqlite3_changes(db_) > 0 ? Succeed() : Fail(kStoreNotFound);
}

// *length is the buffer capacity in char16_t units, counting the terminator. On success it becomes
// the number of characters written without the terminator. Example: a stored "abc" with *length 3
// needs 4, so *length becomes 4 and the call fails with kStoreBufferTooSmall; with *length 4 three
// units and a 0 are written and *length becomes 3. A null buffer with *length 0 asks only for the
// size.
bool LocalStore::GetString(const char16_t* key, char16_t* buffer, int* length) {
    if (!key || !length || *length < 0 || (!buffer && *length > 0))
        return Fail(kStoreBadArgument);
    const int capacity = *length;
    // The buffer is emptied before any lookup, so every later failure leaves it holding an empty
    // string.
    if (buffer && capacity > 0)
        buffer[0] = 0;
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    // The CAST lets integer values be read as text; 42 comes back as "42".
    Statement stmt(db_, "SELECT CAST(value AS TEXT) FROM kv WHERE key = ?");
    const int found = stmt.FindRow(KeyOf(key));
    if (found != kStoreOk) {
        // A not-found key sets *length to 0, while a database error leaves *length as the caller
        // passed it.
        if (found == kStoreNotFound)
            *length = 0;
        return Fail(found);
    }
    const std::u16string wide = WBASELIB::FromUtf8(stmt.Text());
    const int needed = static_cast<int>(wide.size()) + 1;
    if (needed > capacity) {
        *length = needed;
        return Fail(kStoreBufferTooSmall);
    }
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
    *length = static_cast<int>(wide.size());
    return Succeed();
}

bool LocalStore::GetInt(const char16_t* key, int64_t* value) {
    if (!key || !value)
        return Fail(kStoreBadArgument);
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    Statement stmt(db_, "SELECT value FROM kv WHERE key = ?");
    const int found = stmt.FindRow(KeyOf(key));
    if (found != kStoreOk)
        return Fail(found);
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_INTEGER) {
        *value = sqlite3_column_int64(stmt.get(), 0);
        return Succeed();
    }
    // Values that are not integers are parsed as text, and from_chars must consume every
    // character. "42" gives 42. " 42", "42x", "1.5", NULL, an empty value and anything beyond
    // int64 range all give kStoreNotANumber.
    const std::string_view text = stmt.Text();
    int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return Fail(kStoreNotANumber);
    *value = parsed;
    return Succeed();
}

bool LocalStore::WriteStyleRecord(const StyleRecord& record) {
    // Nine int32 values, 36 bytes. Each value's bit pattern is written least significant byte
    // first, whatever the host's byte order; -2 becomes FE FF FF FF. The encoding happens before
    // the mutex is taken.
    uint8_t blob[sizeof(int32_t) * 9];
    for (std::size_t i = 0; i < record.size(); ++i) {
        const auto v = static_cast<uint32_t>(record[i]);
        for (int b = 0; b < 4; ++b)
            blob[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    Statement stmt(db_, "INSERT OR REPLACE INTO records(name, value) VALUES(?, ?)");
    if (!stmt || !stmt.BindText(1, kStyleRecordName) ||
        sqlite3_bind_blob(stmt.get(), 2, blob, sizeof blob, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return Fail(kStoreDatabaseError);
    }
    return Succeed();
}

bool LocalStore::ReadStyleRecord(StyleRecord* record) {
    if (!record)
        return Fail(kStoreBadArgument);
    std::lock_guard lock(mutex_);
    if (!db_)
        return Fail(kStoreNotStarted);
    Statement stmt(db_, "SELECT value FROM records WHERE name = ?");
    const int found = stmt.FindRow(kStyleRecordName);
    if (found != kStoreOk)
        return Fail(found);
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt.get(), 0));
    // A zero-length blob comes back null and any other wrong size fails the length test. Both are
    // database errors and leave *record untouched.
    if (!blob || sqlite3_column_bytes(stmt.get(), 0) != static_cast<int>(sizeof(int32_t) * 9)) {
        return Fail(kStoreDatabaseError);
    }
    for (std::size_t i = 0; i < record->size(); ++i) {
        uint32_t v = 0;
        // Rebuilds each value from its four bytes in write order, so FE FF FF FF gives 0xFFFFFFFE,
        // which is -2.
        for (int b = 0; b < 4; ++b)
            v |= uint32_t{blob[i * 4 + b]} << (8 * b);
        (*record)[i] = static_cast<int32_t>(v);
    }
    return Succeed();
}

}  // namespace kx::framework
