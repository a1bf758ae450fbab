#include "app/AppDefaultData.h"

#include <gtest/gtest.h>

#include <optional>

#include "LocalStore.h"
#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "support/TempDir.h"

namespace meetingcore {
namespace {

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal.
bool IsLowerGuidText(const std::string& text) {
    // Each '.' marks a place that must hold a lower-case hex digit, and every other character must
    // match exactly, so an upper-case 'A' fails.
    const std::string shape = "{........-....-....-....-............}";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
        if (shape[i] == '.' ? !hex : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

class AppDefaultDataTest : public testing::Test {
protected:
    // Each test gets a fresh store file in a fresh temporary folder, and the fatal assertion stops
    // the test if the store cannot be opened.
    void SetUp() override { ASSERT_TRUE(store.Open(dir.Path() / "store.db", "3.23.0.0")); }

    // Gives nullopt when the store holds no style record, so a test can tell "not written" apart
    // from a written value.
    std::optional<kx::StyleRecord> Style() {
        kx::StyleRecord record{};
        if (!store.ReadStyleRecord(&record)) {
            return std::nullopt;
        }
        return record;
    }
    // The zero-filled buffer ends the text at its first terminator, and a missing key gives
    // "<absent>", so an absent key never compares equal to a real value.
    std::u16string Text(const char16_t* key) {
        char16_t buffer[512] = {};
        int length = 512;
        return store.GetString(key, buffer, &length) ? std::u16string(buffer) : u"<absent>";
    }

    testsupport::TempDir dir;
    kx::framework::LocalStore store;
    AppConfig config;
};

// One stored version and whether Init is expected to write the style record for it.
struct VersionCase {
    const char16_t* stored;  // none: no "App.Version" in the store
    bool writesStyle;
};

// Makes gtest name each parameter by its version text in test names and failure messages.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << (c.stored ? WBASELIB::ToUtf8(c.stored) : std::string("no version"));
}

class StyleRecordRule : public AppDefaultDataTest,
                        public testing::WithParamInterface<VersionCase> {};

// Runs the same steps for every case, and the last check shows that Init replaces the stored
// version with the one in the configuration.
TEST_P(StyleRecordRule, VersionsBefore3_23_0_0GetTheDefaultStyle) {
    if (GetParam().stored) {
        ASSERT_TRUE(store.SetString(u"App.Version", GetParam().stored));
    }
    AppDefaultData::Init(&store, config);
    const auto style = Style();
    if (GetParam().writesStyle) {
        ASSERT_TRUE(style.has_value());
        EXPECT_EQ(*style, (kx::StyleRecord{3, 9, 0xFFFFFF, 2, 12, 0xFFFFFF, 4, 12, 0xFF9731}));
    } else {
        EXPECT_FALSE(style.has_value());
    }
    // This run's version is kept for the next.
    EXPECT_EQ(Text(u"App.Version"), config.CopyProductConfig().Version);
}

INSTANTIATE_TEST_SUITE_P(Versions, StyleRecordRule,
                         testing::Values(VersionCase{u"3.22.9.9", true}, VersionCase{u"3.23", true},
                                         VersionCase{u"3.23.0.0", false},
                                         VersionCase{u"4.0", false}, VersionCase{nullptr, true},
                                         VersionCase{u"3.23.0.1", false}));

// The second Init uses a fresh AppConfig, so the matching ID can only come from the store.
TEST_F(AppDefaultDataTest, MakesADeviceIdOnceAndKeepsIt) {
    AppDefaultData::Init(&store, config);
    const std::u16string first = Text(u"App.Device.ID");
    EXPECT_TRUE(IsLowerGuidText(WBASELIB::ToUtf8(first))) << WBASELIB::ToUtf8(first);
    EXPECT_EQ(config.CopyProductConfig().DeviceID, first);

    AppConfig next;
    AppDefaultData::Init(&store, next);
    EXPECT_EQ(Text(u"App.Device.ID"), first);
    EXPECT_EQ(next.CopyProductConfig().DeviceID, first);
}

// The follow-system flags default to 1 even though every last-startup field is zero or empty.
TEST_F(AppDefaultDataTest, AStoreWithoutLastStartupKeysGivesZerosAndEmptyTexts) {
    AppDefaultData::Init(&store, config);
    EXPECT_EQ(config.CopyLastStartupInfo(), LastStartupInfo{});
    const AVDeviceDefaults devices = config.CopyDeviceDefaults();
    EXPECT_EQ(devices.CaptureFollowSystem, 1);
    EXPECT_EQ(devices.PlayFollowSystem, 1);
}

// The follow-system value 2 is binary 10, so bit 0 (capture) is clear and bit 1 (play) is set.
// DeviceInfo stays 0 because no key for it was stored.
TEST_F(AppDefaultDataTest, StoredValuesFillTheLastStartupRecordAndTheDefaultDevices) {
    ASSERT_TRUE(store.SetInt(u"Last.Startup.Meeting.Audio", 1));
    ASSERT_TRUE(store.SetInt(u"Last.Startup.Meeting.Room", 1001));
    ASSERT_TRUE(store.SetInt(u"Last.Startup.Proxy.Port", 8080));
    ASSERT_TRUE(store.SetString(u"Last.Startup.Entrance.Addr", u"tcp:127.0.0.1:1089;"));
    ASSERT_TRUE(store.SetString(u"User.Default.Audio.Capture", u"Mic One"));
    ASSERT_TRUE(store.SetInt(u"User.Last.Audio.Follow.System", 2));
    AppDefaultData::Init(&store, config);

    const LastStartupInfo last = config.CopyLastStartupInfo();
    EXPECT_EQ(last.AudioOn, 1);
    EXPECT_EQ(last.MeetingRoom, 1001);
    EXPECT_EQ(last.ProxyPort, 8080);
    EXPECT_EQ(last.EntranceAddr, u"tcp:127.0.0.1:1089;");
    EXPECT_EQ(last.DeviceInfo, 0);
    const AVDeviceDefaults devices = config.CopyDeviceDefaults();
    EXPECT_EQ(devices.CaptureName, u"Mic One");
    EXPECT_EQ(devices.CaptureFollowSystem, 0);  // bit 0 clear
    EXPECT_EQ(devices.PlayFollowSystem, 1);     // bit 1 set
}

TEST(AppDefaultDataVersion, SplitsAtDotsAndComparesAsLists) {
    EXPECT_EQ(AppDefaultData::SplitVersion(u"3.22.9.9"), (std::vector<int>{3, 22, 9, 9}));
    EXPECT_EQ(AppDefaultData::SplitVersion(u""), std::vector<int>{});
    EXPECT_TRUE(AppDefaultData::NeedsStyleRecord({}));
    EXPECT_TRUE(AppDefaultData::NeedsStyleRecord({3, 23, 0}));
    EXPECT_FALSE(AppDefaultData::NeedsStyleRecord({3, 23, 0, 0, 0}));
}

// With no store, Init leaves the configuration as it was, so the device ID stays empty.
TEST(AppDefaultDataNoStore, DoesNothing) {
    AppConfig config;
    AppDefaultData::Init(nullptr, config);
    EXPECT_TRUE(config.CopyProductConfig().DeviceID.empty());
}

}  // namespace
}  // namespace meetingcore
