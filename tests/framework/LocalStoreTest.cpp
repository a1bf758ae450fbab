/*
 * Tests the key-value local store that a database manager created through ComponentFactory opens
 * in a temporary folder. Restart creates a new manager, checks it has no store before Start,
 * starts it on the same folder and keeps its store. That lets tests write, restart and read back.
 * Get wraps GetString's in/out length convention and turns a miss into the marker "<absent>". The
 * tests cover text and integer values, a fixed style record, short buffers, missing keys with
 * their last-error codes, persistence across restarts, and Stop.
 */
#include <gtest/gtest.h>

#include <string>

#include "ComponentFactory.h"
#include "kx/IDatabaseManager.h"
#include "kx/KXPtr.h"
#include "support/TempDir.h"

namespace {

using namespace kx;

class LocalStoreTest : public testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
        Restart();
    }

    // A new database manager on the same folder, as after a restart of the client.
    void Restart() {
        // The previous manager is released before a new one is created on the same folder.
        manager_.Reset();
        // CreateComponent reports success with a non-negative result and writes the new interface
        // through PutVoid.
        ASSERT_GE(factory_->CreateComponent(CLSID_DatabaseManager, IID_IDatabaseManager, nullptr,
                                            manager_.PutVoid()),
                  0);
        EXPECT_EQ(manager_->GetLocalStore(), nullptr) << "no store before Start";
        ASSERT_GE(manager_->Start(dir_.Path().string().c_str(), "3.23.0.0"), 0);
        store_ = manager_->GetLocalStore();
        ASSERT_NE(store_, nullptr);
    }

    std::u16string Get(const char16_t* key) {
        char16_t buffer[512] = {};
        // On entry `length` is the buffer's capacity in characters. On success it becomes the
        // text's length without the terminator, which is why the string is built from `length`.
        int length = 512;
        if (!store_->GetString(key, buffer, &length))
            return u"<absent>";
        return std::u16string(buffer, static_cast<std::size_t>(length));
    }

    testsupport::TempDir dir_;
    KXPtr<IComponentFactory> factory_;
    KXPtr<IDatabaseManager> manager_;
    ILocalStore* store_ = nullptr;
};

TEST_F(LocalStoreTest, TextsRoundTrip) {
    // The values cover non-ASCII text, the empty string, and quotes and semicolons. Each must come
    // back unchanged.
    for (const char16_t* value :
         {u"{3f2a}", u"Salle de réunion 会议室", u"", u"a'b\"c; DROP TABLE kv;"}) {
        ASSERT_TRUE(store_->SetString(u"User.Default.Audio.Play", value));
        EXPECT_EQ(Get(u"User.Default.Audio.Play"), value);
    }
    // Text written with Save can be read back with GetString.
    ASSERT_TRUE(store_->Save(u"Recent.Room.88001", u"Weekly"));
    EXPECT_EQ(Get(u"Recent.Room.88001"), u"Weekly");
}

TEST_F(LocalStoreTest, ShortBufferReportsTheSizeNeeded) {
    const std::u16string big(6000, u'x');
    ASSERT_TRUE(store_->SetString(u"App.Local.Feature.Data", big.c_str()));
    std::u16string buffer(5120, u'?');
    // The 5120-character buffer is too small for 6000 characters.
    int length = 5120;
    EXPECT_FALSE(store_->GetString(u"App.Local.Feature.Data", buffer.data(), &length));
    // The needed size counts the terminator: 6000 characters plus 1 gives 6001. The first
    // character is cleared, so the buffer holds an empty string.
    EXPECT_EQ(length, 6001);
    EXPECT_EQ(store_->GetLastError(), kStoreBufferTooSmall);
    EXPECT_EQ(buffer[0], u'\0');
    buffer.assign(static_cast<std::size_t>(length), u'?');
    // With exactly 6001 characters of room the read succeeds, length drops to 6000, and the last
    // error is reset to kStoreOk.
    ASSERT_TRUE(store_->GetString(u"App.Local.Feature.Data", buffer.data(), &length));
    EXPECT_EQ(length, 6000);
    EXPECT_EQ(std::u16string(buffer.data()), big);
    EXPECT_EQ(store_->GetLastError(), kStoreOk);
}

TEST_F(LocalStoreTest, MissingKeysAndRemoval) {
    char16_t buffer[8] = {u'?'};
    int length = 8;
    // A missing key sets length to 0, clears the buffer and records kStoreNotFound.
    EXPECT_FALSE(store_->GetString(u"App.Device.ID", buffer, &length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(store_->GetLastError(), kStoreNotFound);
    int64_t number = 7;
    // A failed GetInt leaves the output untouched, so it keeps 7.
    EXPECT_FALSE(store_->GetInt(u"Last.Startup.Meeting.Room", &number));
    EXPECT_EQ(number, 7);
    ASSERT_TRUE(store_->Save(u"88001", u"Weekly"));
    EXPECT_TRUE(store_->Remove(u"88001"));
    EXPECT_EQ(Get(u"88001"), u"<absent>");
    // Removing an absent key fails with kStoreNotFound, and a null key fails with
    // kStoreBadArgument.
    EXPECT_FALSE(store_->Remove(u"88001"));
    EXPECT_EQ(store_->GetLastError(), kStoreNotFound);
    EXPECT_FALSE(store_->GetString(nullptr, buffer, &length));
    EXPECT_EQ(store_->GetLastError(), kStoreBadArgument);
}

TEST_F(LocalStoreTest, IntegersRoundTripAndReadFromDecimalTexts) {
    for (int64_t value : {int64_t{0}, int64_t{-1}, int64_t{3}, int64_t{1} << 40}) {
        ASSERT_TRUE(store_->SetInt(u"User.Last.Audio.Follow.System", value));
        int64_t got = 0;
        ASSERT_TRUE(store_->GetInt(u"User.Last.Audio.Follow.System", &got));
        EXPECT_EQ(got, value);
    }
    EXPECT_EQ(Get(u"User.Last.Audio.Follow.System"), u"1099511627776");
    // Text written with SetString is read by GetInt when it is a full decimal number. "80x" is
    // refused with kStoreNotANumber rather than read as 80.
    ASSERT_TRUE(store_->SetString(u"Last.Startup.Proxy.Port", u"8080"));
    int64_t port = 0;
    ASSERT_TRUE(store_->GetInt(u"Last.Startup.Proxy.Port", &port));
    EXPECT_EQ(port, 8080);
    ASSERT_TRUE(store_->SetString(u"Last.Startup.Proxy.Addr", u"80x"));
    EXPECT_FALSE(store_->GetInt(u"Last.Startup.Proxy.Addr", &port));
    EXPECT_EQ(store_->GetLastError(), kStoreNotANumber);
}

TEST_F(LocalStoreTest, StyleRecordRoundTrips) {
    StyleRecord record{};
    // Before any write there is no record to read.
    EXPECT_FALSE(store_->ReadStyleRecord(&record));
    const StyleRecord written{3, 9, 0xFFFFFF, 2, 12, 0xFFFFFF, 4, 12, 0xFF9731};
    ASSERT_TRUE(store_->WriteStyleRecord(written));
    ASSERT_TRUE(store_->ReadStyleRecord(&record));
    EXPECT_EQ(record, written);
}

TEST_F(LocalStoreTest, ValuesSurviveARestart) {
    ASSERT_TRUE(store_->SetString(u"App.Device.ID", u"{0a1b}"));
    ASSERT_TRUE(store_->SetInt(u"Last.Startup.Meeting.Audio", 1));
    ASSERT_TRUE(store_->WriteStyleRecord({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Removing and then rewriting a key must persist the new value across the restart.
    ASSERT_TRUE(store_->Remove(u"App.Device.ID") && store_->SetString(u"App.Device.ID", u"{0c}"));
    Restart();
    EXPECT_EQ(Get(u"App.Device.ID"), u"{0c}");
    int64_t audio = 0;
    EXPECT_TRUE(store_->GetInt(u"Last.Startup.Meeting.Audio", &audio));
    EXPECT_EQ(audio, 1);
    StyleRecord record{};
    ASSERT_TRUE(store_->ReadStyleRecord(&record));
    EXPECT_EQ(record, (StyleRecord{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The database lives in the file store.db in the folder passed to Start.
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "store.db"));
}

TEST_F(LocalStoreTest, StopClosesTheStore) {
    // After Stop the manager hands out no store.
    manager_->Stop();
    EXPECT_EQ(manager_->GetLocalStore(), nullptr);
    // A folder that cannot hold the file makes Start fail.
    const auto blocker = dir_.Path() / "file";
    // Opening with "w" creates an empty regular file. Start is then given that file's path as its
    // folder and fails with a negative result, leaving no store.
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    EXPECT_LT(manager_->Start(blocker.string().c_str(), "1"), 0);
    EXPECT_EQ(manager_->GetLocalStore(), nullptr);
}

}  // namespace
