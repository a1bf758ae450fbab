/*
 * Tests AppConfig, which holds a ProductConfig record with defaults, loads it from a file packed
 * with a key pair, and keeps per-camera video and camera-value records plus audio, recording and
 * style defaults. The fixture makes one key pair for the whole suite, and before each test it
 * makes a fresh AppConfig built with the file key and given the documents and temp folders.
 * Loading then appends the user data folder to both. Tests wrap XML in a root element, pack it
 * with PackText, call LoadProductConfig, and read the results through GetProductConfig,
 * CopyProductConfig and GetCustomParam. A failed load must leave the defaults and both folders as
 * they were.
 */
#include "core/AppConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/TextConv.h"
#include "support/PackedFiles.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AppConfig;
using meetingcore::ProductConfig;
using testsupport::PackKey;
using WBASELIB::FromUtf8;
using WBASELIB::WString;

// The folders set before each load; a successful load appends the user data folder name to both.
constexpr char16_t kDocuments[] = u"/home/user/Documents";
constexpr char16_t kTemp[] = u"/tmp";

// One key pair for the suite; each test packs the configuration it needs and loads it into a
// fresh AppConfig whose folders are set as the application sets them before loading.
class AppConfigTest : public ::testing::Test {
protected:
    // Built once so every test packs and loads with the same pair; TearDownTestSuite releases it.
    static void SetUpTestSuite() {
        keys_ = std::make_unique<testsupport::SuiteKeys>(0x01020304, 0x77);
    }
    static void TearDownTestSuite() { keys_.reset(); }

    void SetUp() override {
        // The AppConfig is built with the file key of the main pair, so files packed with key_
        // open and those packed with the other pair do not.
        config_ = std::make_unique<AppConfig>(key_.fileKey);
        config_->SetDataFolder(kDocuments);
        config_->SetTempFolder(kTemp);
    }

    // Turns a file name in the suite folder into the UTF-16 path that LoadProductConfig takes.
    static WString PathOf(const std::string& name) {
        return FromUtf8((keys_->folder.Path() / name).string());
    }

    // Packs <root>body</root> with `key` and loads it.
    bool Load(const std::string& body, const PackKey* key = nullptr) {
        // Every call overwrites the same config.data, so only the body packed last is loaded.
        const auto file = keys_->folder.Path() / "config.data";
        EXPECT_TRUE(testsupport::PackText(key ? *key : key_, "<root>" + body + "</root>", file));
        return config_->LoadProductConfig(FromUtf8(file.string()));
    }

    static inline std::unique_ptr<testsupport::SuiteKeys> keys_;
    // These references are bound when each fixture is made, after SetUpTestSuite has created
    // keys_.
    const PackKey& key_ = keys_->main;
    const PackKey& otherKey_ = keys_->other;
    std::unique_ptr<AppConfig> config_;
};

TEST_F(AppConfigTest, StartsWithTheProductDefaults) {
    const ProductConfig& product = *config_->GetProductConfig();
    // A fresh config equals a default-built ProductConfig; the checks that follow pin the concrete
    // default values.
    EXPECT_EQ(product, ProductConfig{});
    EXPECT_EQ(product.ProductID, u"KXS001");
    EXPECT_EQ(product.DownloadBitrate, 256000);
    EXPECT_EQ(product.Room.EnableWeb, 0);
    EXPECT_EQ(product.Room.EnableApp, 1);
    EXPECT_EQ(product.Room.VideoRcvCountAttender, 300);
    EXPECT_EQ(product.Room.SecondVideoBitrate, 256);
    EXPECT_EQ(product.Room.LayoutCodes.size(), 18u);
    EXPECT_EQ(product.Room.LayoutCodes.count("WV64"), 1u);
    EXPECT_EQ(config_->GetLanguage(), 2052);
    EXPECT_EQ(config_->GetCustomParam(u"UserDataDirName"), u"");

    // 64 video entries, each the default for its own camera id.
    for (int id = 0; id < 64; ++id) {
        const meetingcore::VideoDeviceConfig* video =
            config_->GetVideoConfig(static_cast<uint8_t>(id));
        ASSERT_NE(video, nullptr) << id;
        EXPECT_EQ(video->CapDevId, id);
        EXPECT_EQ(video->Bitrate, 280000);
        EXPECT_EQ(video->ShowUserName, 1);
    }
    EXPECT_EQ(config_->GetVideoConfig(64), nullptr);
}

// A name for SCOPED_TRACE, the XML placed inside root, and the checks run on the loaded record.
struct ElementCase {
    const char* name;
    std::string body;
    std::function<void(const ProductConfig&)> check;
};

// Texts one character under and at the length where an element stops being taken.
const std::string k258(258, 'x');
const std::string k259(259, 'x');

const ElementCase kElementCases[] = {
    {"TerminalType fills both terminal fields", "<TerminalType>4</TerminalType>",
     [](const ProductConfig& p) {
         EXPECT_EQ(p.TerminalType, 4);
         EXPECT_EQ(p.EffectiveTerminalType, 4);
     }},
    {"byte fields keep the low byte",
     "<EnableVideo>256</EnableVideo><EnableAudio>257</EnableAudio>",
     [](const ProductConfig& p) {
         // 256 is 0x100 and 257 is 0x101, so keeping only the low byte gives 0 and 1.
         EXPECT_EQ(p.Room.EnableVideo, 0);
         EXPECT_EQ(p.Room.EnableAudio, 1);
     }},
    {"integers are read as atoi reads them",
     "<DownloadBitrate>12abc</DownloadBitrate>"
     "<RoomAppID>junk</RoomAppID>",
     [](const ProductConfig& p) {
         // atoi stops at the first non-digit, so "12abc" gives 12 and "junk" gives 0.
         EXPECT_EQ(p.DownloadBitrate, 12);
         EXPECT_EQ(p.RoomAppID, 0);
     }},
    {"the limits fill the room block",
     "<MaxVideoWidth>1920</MaxVideoWidth><MaxVideoHeight>1080</MaxVideoHeight>"
     "<MaxVideoBitrate>2048</MaxVideoBitrate><MaxFrameRate>25</MaxFrameRate>"
     "<MaxMediaBitrate>800</MaxMediaBitrate><EnableVNC>0</EnableVNC>"
     "<SupportDualMode>0</SupportDualMode>",
     [](const ProductConfig& p) {
         EXPECT_EQ(p.Room.VideoWidth, 1920);
         EXPECT_EQ(p.Room.VideoHeight, 1080);
         EXPECT_EQ(p.Room.VideoBitrate, 2048);
         EXPECT_EQ(p.Room.VideoFrameRate, 25);
         EXPECT_EQ(p.Room.SecondVideoBitrate, 800);
         // EnableVNC fills Room.EnableApp and SupportDualMode fills Room.EnableDualDisp, so the
         // element names differ from the fields they set.
         EXPECT_EQ(p.Room.EnableApp, 0);
         EXPECT_EQ(p.Room.EnableDualDisp, 0);
         EXPECT_EQ(p.Room.AudioBrdCount, 300) << "not read from the file";
     }},
    {"texts are UTF-8", "<ProductName>\xE4\xBC\x9A\xE8\xAE\xAE</ProductName>",
     [](const ProductConfig& p) { EXPECT_EQ(p.ProductName, u"\u4F1A\u8BAE"); }},
    {"a text of 258 characters is taken", "<AdConfig>" + k258 + "</AdConfig>",
     [](const ProductConfig& p) { EXPECT_EQ(p.AdConfig.size(), 258u); }},
    {"a text of 259 characters counts as absent", "<GroupName>" + k259 + "</GroupName>",
     [](const ProductConfig& p) { EXPECT_EQ(p.GroupName, u"Zel"); }},
    {"an empty element leaves the default", "<Version></Version><ClientMode/>",
     [](const ProductConfig& p) {
         // An element with empty text and a self-closing element both leave the default.
         EXPECT_EQ(p.Version, u"0.0.0.0");
         EXPECT_EQ(p.ClientMode, 1);
     }},
};

TEST_F(AppConfigTest, EachProductElementIsReadByItsRule) {
    for (const ElementCase& c : kElementCases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again so each case starts from a fresh AppConfig; assigning the unique_ptr
        // destroys the previous one.
        SetUp();
        ASSERT_TRUE(Load(c.body));
        c.check(*config_->GetProductConfig());
        // CopyProductConfig returns the same record, which shows the loaded values were applied
        // and not only parsed.
        EXPECT_EQ(config_->CopyProductConfig(), *config_->GetProductConfig()) << "applied";
    }
}

TEST_F(AppConfigTest, DefaultServersComeFromServerElementsWithText) {
    // Server texts have a lower limit than other texts: 254 characters are kept, while 255 give an
    // empty entry.
    const std::string long254(254, 's');
    const std::string long255(255, 's');
    ASSERT_TRUE(
        Load("<DefaultServerList><Server>tcp:127.0.0.1:1089;</Server><Server/>"
             "<Other>x</Other><Server>" +
             long254 + "</Server><Server>" + long255 + "</Server></DefaultServerList>"));
    // The self-closing Server and the Other element give no entry, so four Server elements yield
    // three entries.
    const auto& servers = config_->GetProductConfig()->DefaultServers;
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0], u"tcp:127.0.0.1:1089;");
    EXPECT_EQ(servers[1].size(), 254u);
    EXPECT_EQ(servers[2], u"") << "a text of 255 characters gives an empty entry";
}

TEST_F(AppConfigTest, CustomParamsSkipIncompleteEntriesAndKeepTheFirstValue) {
    ASSERT_TRUE(
        Load("<AppCustomParam>"
             "<Param Name=\"\" Value=\"no name\"/>"
             "<Param Name=\"NoValue\"/>"
             "<Param Name=\"EmptyValue\" Value=\"\"/>"
             "<Param Value=\"missing name\"/>"
             "<Param Name=\"DefaultLocalFeature\" Value=\"{&quot;a&quot;:1}\"/>"
             "<Param Name=\"DefaultLocalFeature\" Value=\"second\"/>"
             "<Param Name=\"\xE5\x90\x8D\" Value=\"\xE5\x80\xBC\"/>"
             "</AppCustomParam>"));
    // Entries with no name, no value or an empty value are not stored; for a repeated name the
    // first value wins, and &quot; entities are decoded.
    EXPECT_EQ(config_->GetCustomParam(u"NoValue"), u"");
    EXPECT_EQ(config_->GetCustomParam(u"EmptyValue"), u"");
    EXPECT_EQ(config_->GetCustomParam(u""), u"");
    // A null name is accepted and gets the empty text, like an unknown name.
    EXPECT_EQ(config_->GetCustomParam(nullptr), u"");
    EXPECT_EQ(config_->GetCustomParam(u"DefaultLocalFeature"), u"{\"a\":1}");
    EXPECT_EQ(config_->GetCustomParam(u"\u540D"), u"\u503C");
}

TEST_F(AppConfigTest, TheUserDataFolderIsAppendedToTheDataAndTempFolders) {
    struct Case {
        const char* params;
        const char16_t* userDataDir;  // as GetCustomParam answers
        const char16_t* appended;     // with the platform's separator
    };
    // Backslashes in the parameter become '/' when appended, and a trailing separator is kept or
    // left off as given; without the parameter a built-in folder name is appended.
    const Case cases[] = {
        {"<Param Name=\"UserDataDirName\" Value=\"\\Acme\\Meet\\\"/>", u"\\Acme\\Meet\\",
         u"/Acme/Meet/"},
        {"<Param Name=\"UserDataDirName\" Value=\"/Acme/Meet\"/>", u"/Acme/Meet", u"/Acme/Meet"},
        {"", u"/Zel/KXDesktop/", u"/Zel/KXDesktop/"},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_TRUE(Load(std::string("<AppCustomParam>") + c.params + "</AppCustomParam>"));
        EXPECT_EQ(config_->GetCustomParam(u"UserDataDirName"), c.userDataDir);
        EXPECT_EQ(config_->GetDataFolder(), WString(kDocuments) + c.appended);
        EXPECT_EQ(config_->GetTempFolder(), WString(kTemp) + c.appended);
    }
}

TEST_F(AppConfigTest, UnreadableOrForeignFilesAreRefusedAndTheDefaultsKept) {
    const auto write = [](const std::string& name, const std::string& bytes) {
        testsupport::WriteBytes(keys_->folder.Path() / name, bytes);
        return PathOf(name);
    };
    const auto packed = [](const std::string& name, const std::string& text, const PackKey& k) {
        EXPECT_TRUE(testsupport::PackText(k, text, keys_->folder.Path() / name));
        return PathOf(name);
    };
    const std::string good = "<root><ProductID>Changed</ProductID></root>";
    const WString goodFile = packed("good.data", good, key_);
    // The raw packed bytes of the good file, cut by 16 below to make a truncated copy.
    const std::string goodBytes = testsupport::ReadBytes(keys_->folder.Path() / "good.data");

    const struct {
        const char* name;
        WString path;
    } cases[] = {
        {"empty path", u""},
        {"missing file", PathOf("missing.data")},
        {"plain XML", write("plain.data", good)},
        {"another key pair", packed("other.data", good, otherKey_)},
        {"truncated", write("cut.data", goodBytes.substr(0, goodBytes.size() - 16))},
        {"not XML", packed("text.data", "<root><ProductID>", key_)},
        {"no root element \"root\"",
         packed("top.data", "<config><ProductID>X</ProductID></config>", key_)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // After each refusal the record equals the defaults and neither folder has gained a user
        // data suffix.
        EXPECT_FALSE(config_->LoadProductConfig(c.path));
        EXPECT_EQ(config_->CopyProductConfig(), ProductConfig{});
        EXPECT_EQ(config_->GetDataFolder(), kDocuments);
        EXPECT_EQ(config_->GetTempFolder(), kTemp);
        EXPECT_EQ(config_->GetCustomParam(u"UserDataDirName"), u"");
    }
    SetUp();
    // The same content loads when packed intact with the main key, so the refusals above come from
    // the damage and not from the content.
    EXPECT_TRUE(config_->LoadProductConfig(goodFile)) << "the good file itself loads";
    EXPECT_EQ(config_->GetProductConfig()->ProductID, u"Changed");
}

TEST_F(AppConfigTest, TheDefaultVideoConfigCarriesTheLatestCameraId) {
    // One shared default record is returned, and each call writes the given id into it, so the
    // pointer taken for 5 later shows 7.
    const meetingcore::VideoDeviceConfig* five = config_->GetDefaultVideoConfig(5);
    EXPECT_EQ(five->CapDevId, 5);
    const meetingcore::VideoDeviceConfig* seven = config_->GetDefaultVideoConfig(7);
    EXPECT_EQ(five, seven);
    EXPECT_EQ(five->CapDevId, 7);
    EXPECT_EQ(seven->CapDevId, 7);
    // The stored per-camera entries are copies and keep their own ids.
    EXPECT_EQ(config_->GetVideoConfig(5)->CapDevId, 5);
}

TEST_F(AppConfigTest, TheFirstDeviceIdStays) {
    testsupport::TraceCapture traces;
    // Only the first id is stored; each call traces the stored id and the offered id, so the
    // second trace shows first-id kept while second-id was offered.
    config_->SetAppDeviceID(u"first-id");
    config_->SetAppDeviceID(u"second-id");
    EXPECT_EQ(config_->GetProductConfig()->DeviceID, u"first-id");
    // Applying the loaded record again keeps the stored device id.
    config_->ApplyProductConfig();
    EXPECT_EQ(config_->GetProductConfig()->DeviceID, u"first-id") << "the loaded record has it";
    EXPECT_EQ(traces.Matching("AppDeviceID:"),
              (std::vector<std::string>{"AppDeviceID:,first-id.\n",
                                        "AppDeviceID:first-id,second-id.\n"}));
}

TEST_F(AppConfigTest, ARoomConfigurationOverridesTheBlockUntilTheNextApply) {
    ASSERT_TRUE(Load("<ProductID>P1</ProductID><EnableChat>0</EnableChat>"));
    ProductConfig edited = config_->CopyProductConfig();
    edited.ProductID = u"edited in place";
    config_->SetProductConfig(edited);

    meetingcore::RoomConfig room;
    room.EnableChat = 1;
    room.VideoWidth = 720;
    room.VideoHeight = 1280;
    room.LayoutCodes = {"W1", "WV4"};
    // SetRoomConfig first restores the loaded record, which drops the edited ProductID, and then
    // replaces the whole Room block.
    config_->SetRoomConfig(room);
    const ProductConfig current = config_->CopyProductConfig();
    EXPECT_EQ(current.Room, room);
    EXPECT_EQ(current.ProductID, u"P1") << "the file's values were restored first";

    // Apply restores the file's room block: EnableChat is 0 from the file and the 18 default
    // layout codes return.
    config_->ApplyProductConfig();
    EXPECT_EQ(config_->GetProductConfig()->Room.EnableChat, 0);
    EXPECT_EQ(config_->GetProductConfig()->Room.LayoutCodes.size(), 18u);
}

TEST_F(AppConfigTest, PerCameraRecordsAreKeptById) {
    meetingcore::VideoDeviceConfig video;
    // Entries exist by default for ids 0 to 63, but SetVideoConfig also accepts id 200, outside
    // that range.
    EXPECT_TRUE(config_->CopyVideoConfig(3, video));
    EXPECT_EQ(video.CapDevId, 3);
    video.Width = 1920;
    config_->SetVideoConfig(200, video);
    ASSERT_NE(config_->GetVideoConfig(200), nullptr);
    EXPECT_EQ(config_->GetVideoConfig(200)->Width, 1920);
    config_->RemoveVideoConfig(3);
    EXPECT_FALSE(config_->CopyVideoConfig(3, video));
    EXPECT_EQ(config_->GetVideoConfig(3), nullptr);
    config_->ClearVideoConfig();
    EXPECT_EQ(config_->GetVideoConfig(200), nullptr);

    meetingcore::CameraValueSettings values;
    // Camera values start with no entries; SetCameraValues stores the defaults, whose five values
    // are 0, 0, 0, 9600 and 1.
    EXPECT_FALSE(config_->CopyCameraValues(0, values)) << "starts empty";
    EXPECT_EQ(config_->GetCameraValues(0), nullptr);
    config_->SetCameraValues(1, *config_->GetDefaultCameraValues());
    ASSERT_TRUE(config_->CopyCameraValues(1, values));
    EXPECT_EQ(values.Values, (std::array<int32_t, 5>{0, 0, 0, 9600, 1}));
    config_->RemoveCameraValues(1);
    EXPECT_EQ(config_->GetCameraValues(1), nullptr);
}

// GCC 12 at -O3 reports -Wrestrict from inside std::u16string's assignment of a short literal in
// this test (a false positive of its range analysis, with impossible sizes such as
// 9223372036854775812 bytes). Only this test is exempt.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(AppConfigTest, CopiesAreWholeRecordsWhileAnotherThreadSets) {
    // The 300-character name makes each copy long; the writer alternates a and b while the reader
    // requires every copy to equal a, b or the default, which holds only if copying and setting
    // exclude each other.
    meetingcore::AudioParam a = *config_->GetDefaultAudioParam();
    a.CapName = std::u16string(300, u'a');
    meetingcore::AudioParam b = a;
    b.CapVolume = 10;
    b.CapName = u"b";
    std::atomic<bool> stop{false};
    std::atomic<int> sets{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            config_->SetAudioParam(i % 2 ? a : b);
            ++sets;
        }
    });
    // The loop runs until both 2000 copies and 2000 sets have happened, so reads overlap many
    // writes.
    for (int copies = 0; copies < 2000 || sets < 2000; ++copies) {
        const meetingcore::AudioParam copy = config_->CopyAudioParam();
        const bool whole = copy == a || copy == b || copy == meetingcore::AudioParam{};
        ASSERT_TRUE(whole) << "a copy mixed two records";
    }
    stop = true;
    writer.join();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(AppConfigTest, TheRecordingFolderFollowsTheDataFolder) {
    // Built once per process: the first call in this program sees the folders set here.
    ASSERT_TRUE(Load(""));
    // The folder joins the data folder, the built-in user data folder and "Video Record";
    // Values[15] and the style triples are pinned defaults.
    const meetingcore::RecordSettings* record = config_->GetDefaultRecordSettings();
    EXPECT_EQ(record->Folder, u"/home/user/Documents/Zel/KXDesktop/Video Record");
    EXPECT_EQ(record->Values[15], 1843);
    EXPECT_EQ(*config_->GetDefaultStyle(),
              (meetingcore::VideoOSDParam{{3, 9, 0xFFFFFF}, {2, 12, 0xFFFFFF}, {4, 12, 0xFF9731}}));
}

// The configuration the build packed from deploy/ opens with the key the build embedded.
TEST(AppConfigDeployment, TheBuildsConfigDataLoadsWithTheEmbeddedKey) {
#ifndef ORVANTA_CONFIG_DATA
    GTEST_SKIP() << "this build packs no config.data (no private key configured)";
#else
    AppConfig config;
    config.SetDataFolder(u"/data");
    config.SetTempFolder(u"/tmp");
    // Unlike the fixture, default construction is given no test key, so success shows the embedded
    // key opens the packed file.
    ASSERT_TRUE(config.LoadProductConfig(FromUtf8(ORVANTA_CONFIG_DATA)));
    const ProductConfig& product = *config.GetProductConfig();
    EXPECT_EQ(product.ProductID, u"KXS001");
    ASSERT_FALSE(product.DefaultServers.empty());
    EXPECT_EQ(product.DefaultServers[0], u"tcp:127.0.0.1:1089;");
    // Without a UserDataDirName parameter the built-in folder name is appended, as in the fixture
    // case with no parameters.
    EXPECT_EQ(config.GetDataFolder(), u"/data/Zel/KXDesktop/");
#endif
}

}  // namespace
