/*
 * Exercises the device profile parser and the source that reads it from a file. ParseDeviceProfile
 * takes JSON text and either returns a profile holding capture, playback and camera lists plus
 * default indices, or returns nothing and writes the reason into the error string. The parser
 * tests check the accepted values, how the default index is chosen, each refusal message, and
 * every size limit both at the bound and one past it. DeviceProfileSource finds its file through
 * KX_DEVICE_PROFILE, which ProfileFile points at a temporary file. Its tests check the built-in
 * profile used when no usable file exists, and that a broken rewrite keeps the last good profile.
 */
#include <gtest/gtest.h>

#include "DeviceProfile.h"
#include "DeviceTestSupport.h"
#include "support/TraceCapture.h"

namespace {

using kx::framework::DeviceProfile;
using kx::framework::DeviceProfileSource;
using kx::framework::ParseDeviceProfile;

constexpr const char* kSample = R"({
  "capture":  [{"name": "Built-in Microphone", "frequency": 440, "howl": false},
               {"name": "USB Headset \u00e9", "frequency": 1000.5, "howl": true}],
  "playback": [{"name": "Built-in Speakers"}, {"name": "USB Headset \u00e9", "file": "/tmp/p.wav"}],
  "cameras":  [{"id": 0, "path": "/dev/video0", "name": "Integrated Camera", "inputs": ["Camera", "HDMI"]},
               {"id": 7}],
  "defaultCapture": "USB Headset \u00e9", "defaultPlayback": "Built-in Speakers"})";

// Builds a one-member object holding count entries. Cameras get ids 0..count-1; other kinds get
// the name plus the index. For example, Devices("capture", 2) gives {"capture": [{"name":
// "D0"},{"name": "D1"}]}. Because the ids are distinct, a large camera list never meets the "used
// twice" refusal.
std::string Devices(const char* key, std::size_t count, const std::string& name = "D") {
    std::string text = std::string("{\"") + key + "\": [";
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes only between entries, so the text stays valid JSON for any count,
        // including 0.
        text += (i ? "," : "");
        text += std::string(key) == "cameras" ? "{\"id\": " + std::to_string(i) + "}"
                                              : "{\"name\": \"" + name + std::to_string(i) + "\"}";
    }
    return text + "]}";
}

TEST(DeviceProfile, ReadsDevicesDefaultsAndCameras) {
    std::string error;
    const auto profile = ParseDeviceProfile(kSample, &error);
    ASSERT_TRUE(profile) << error;
    ASSERT_EQ(profile->capture.size(), 2u);
    EXPECT_EQ(profile->capture[0].name, u"Built-in Microphone");
    EXPECT_EQ(profile->capture[0].frequency, 440);
    EXPECT_FALSE(profile->capture[0].howl);
    EXPECT_EQ(profile->capture[1].name, u"USB Headset \u00e9");
    EXPECT_EQ(profile->capture[1].frequency, 1000.5);
    EXPECT_TRUE(profile->capture[1].howl);
    ASSERT_EQ(profile->playback.size(), 2u);
    // A playback entry without "file" is accepted and its file is left empty.
    EXPECT_EQ(profile->playback[0].file, u"");
    EXPECT_EQ(profile->playback[1].file, u"/tmp/p.wav");
    // The defaults are stored as indices, found by matching the named text against each list.
    EXPECT_EQ(profile->defaultCapture, 1);
    EXPECT_EQ(profile->defaultPlayback, 0);

    ASSERT_EQ(profile->cameras.size(), 2u);
    EXPECT_EQ(profile->cameras[0].id, 0);
    EXPECT_EQ(profile->cameras[0].path, u"/dev/video0");
    EXPECT_EQ(profile->cameras[0].name, u"Integrated Camera");
    EXPECT_EQ(profile->cameras[0].inputs, (std::vector<std::u16string>{u"Camera", u"HDMI"}));
    // A camera without path or name is still listed, with the one input "Camera".
    EXPECT_EQ(profile->cameras[1].id, 7);
    EXPECT_TRUE(profile->cameras[1].path.empty() && profile->cameras[1].name.empty());
    EXPECT_EQ(profile->cameras[1].inputs, std::vector<std::u16string>{u"Camera"});
}

TEST(DeviceProfile, DefaultDeviceIsTheFirstWhenNotNamedOrGone) {
    struct Case {
        const char* text;
        int capture;
        int playback;
    };
    // A named default that exists resolves to its index. A missing or unknown name falls back to 0
    // when the list has entries, and to -1 when the list is empty: the second case has no
    // playback, and the last has no lists at all.
    const Case cases[] = {
        {R"({"capture": [{"name": "A"}, {"name": "B"}], "playback": [{"name": "P"}]})", 0, 0},
        {R"({"capture": [{"name": "A"}, {"name": "B"}], "defaultCapture": "B"})", 1, -1},
        {R"({"capture": [{"name": "A"}], "defaultCapture": "Unplugged"})", 0, -1},
        {R"({})", -1, -1},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto profile = ParseDeviceProfile(c.text, &error);
        ASSERT_TRUE(profile) << c.text << ": " << error;
        EXPECT_EQ(profile->defaultCapture, c.capture) << c.text;
        EXPECT_EQ(profile->defaultPlayback, c.playback) << c.text;
    }
}

TEST(DeviceProfile, RefusesBadProfilesSayingWhy) {
    struct Case {
        std::string text;
        const char* why;
    };
    // Each case pairs an input with a substring the error must contain, so the message may carry
    // more, such as the entry index. In the 255-character case, Devices appends the index "0",
    // which makes the name 256 characters, one past the bound. The 1 MiB case is a single
    // character past the limit.
    const Case cases[] = {
        {"", "JSON error at offset 0"},
        {R"({"capture": [)", "JSON error"},
        {"[]", "not a JSON object"},
        {"{\"capture\": [{\"name\": \"\xff\"}]}", "JSON error"},  // not UTF-8
        {R"({"capture": {"name": "A"}})", "\"capture\" is not an array"},
        {R"({"capture": ["A"]})", "capture[0] is not an object"},
        {R"({"playback": [{"name": "P"}, {}]})", "playback[1] has no \"name\" text"},
        {R"({"capture": [{"name": 5}]})", "capture[0] has no \"name\" text"},
        {R"({"capture": [{"name": "A", "frequency": 0}]})", "\"frequency\" is not a number"},
        {R"({"capture": [{"name": "A", "frequency": 24000}]})", "\"frequency\" is not a number"},
        {R"({"capture": [{"name": "A", "frequency": "440"}]})", "\"frequency\" is not a number"},
        {R"({"capture": [{"name": "A", "howl": 1}]})", "\"howl\" is not true or false"},
        {R"({"playback": [{"name": "P", "file": 1}]})", "playback[0]: \"file\" is not a text"},
        {R"({"cameras": [{"path": "/dev/video0"}]})", "cameras[0] has no integer \"id\""},
        {R"({"cameras": [{"id": 1}, {"id": 1}]})", "the id 1 is used twice"},
        {R"({"cameras": [{"id": 1, "name": 3}]})", "\"name\" is not a text"},
        {R"({"cameras": [{"id": 1, "inputs": "Camera"}]})", "\"inputs\" is not an array"},
        {R"({"cameras": [{"id": 1, "inputs": [1]}]})", "an input is not a text"},
        {R"({"capture": [{"name": "A"}], "defaultCapture": 0})",
         "\"defaultCapture\" is not a text"},
        {Devices("capture", 65), "\"capture\" lists more than 64 devices"},
        {Devices("playback", 65), "\"playback\" lists more than 64 devices"},
        {Devices("cameras", 65), "\"cameras\" lists more than 64 devices"},
        {Devices("capture", 1, std::string(255, 'n')), "longer than 255 characters"},
        {std::string(1024 * 1024 + 1, ' '), "larger than 1 MiB"},
    };
    // EXPECT rather than ASSERT, so every case reports. substr keeps the 1 MiB input from flooding
    // the output.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDeviceProfile(c.text, &error)) << c.text.substr(0, 80);
        EXPECT_NE(error.find(c.why), std::string::npos)
            << c.text.substr(0, 80) << " gave: " << error;
    }
}

TEST(DeviceProfile, TakesWhatIsJustWithinItsBounds) {
    // 64 devices of each kind and names of 255 characters (counted in UTF-16 units: "é" is one).
    const std::string longName = std::string(253, 'n') + "\u00e9";
    for (const std::string& text : {Devices("capture", 64), Devices("playback", 64),
                                    Devices("cameras", 64), Devices("capture", 1, longName)}) {
        std::string error;
        EXPECT_TRUE(ParseDeviceProfile(text, &error)) << text.substr(0, 60) << ": " << error;
    }
    // A deeply nested value (of a member the profile does not know) is read without taking
    // the stack.
    std::string error;
    // The text is about 400 KB, under the 1 MiB limit, so only the nesting depth is under test
    // here.
    const std::string deep = "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    EXPECT_TRUE(ParseDeviceProfile(deep, &error)) << error;
}

TEST(DeviceProfileSource, BuiltInWithoutVariableOrFile) {
    ::unsetenv("KX_DEVICE_PROFILE");
    DeviceProfileSource source;
    // The setenv at the end of round 0 only takes effect in round 1. So the same source first
    // reads with the variable unset, then with it naming a missing file, and both rounds must give
    // the built-in profile.
    for (int round = 0; round < 2; ++round) {
        const DeviceProfile profile = source.Read();
        ASSERT_EQ(profile.capture.size(), 1u);
        EXPECT_EQ(profile.capture[0].name, u"Built-in Microphone");
        EXPECT_EQ(profile.capture[0].frequency, 440);
        ASSERT_EQ(profile.playback.size(), 1u);
        EXPECT_EQ(profile.playback[0].name, u"Built-in Speakers");
        EXPECT_TRUE(profile.cameras.empty());
        EXPECT_EQ(profile.defaultCapture, 0);
        EXPECT_EQ(profile.defaultPlayback, 0);
        // A variable naming a file that is not there gives the same.
        ::setenv("KX_DEVICE_PROFILE", "/nonexistent/orvanta/devices.json", 1);
    }
    ::unsetenv("KX_DEVICE_PROFILE");
}

TEST(DeviceProfileSource, RereadsTheFileAndKeepsTheLastGoodProfile) {
    testsupport::TraceCapture traces;
    // ProfileFile sets KX_DEVICE_PROFILE before the source exists. Each Read rereads the file, so
    // a rewrite shows on the next Read with no new source.
    devicetest::ProfileFile file(R"({"capture": [{"name": "First"}]})");
    DeviceProfileSource source;
    EXPECT_EQ(source.Read().capture.at(0).name, u"First");

    file.Write(R"({"capture": [{"name": "First"}, {"name": "Plugged"}]})");
    EXPECT_EQ(source.Read().capture.size(), 2u) << "an edit is a hot-plug";

    // There are two kinds of bad file: unfinished JSON, and text past the 1 MiB limit. Each must
    // leave the two-device profile in place and trace exactly one line naming the file.
    for (const std::string& bad :
         {std::string(R"({"capture": [)"), std::string(1024 * 1024 + 1, ' ')}) {
        // Clearing first makes the count of one cover only this Read's trace.
        traces.Clear();
        file.Write(bad);
        const DeviceProfile kept = source.Read();
        ASSERT_EQ(kept.capture.size(), 2u) << "the last good profile stays";
        EXPECT_EQ(kept.capture[1].name, u"Plugged");
        const auto lines = traces.Matching("DeviceProfile: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(file.Path().string() + " cannot be used ("), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("the last good profile stays"), std::string::npos) << lines[0];
    }

    // Without a good profile before, the built-in one stands in.
    DeviceProfileSource fresh;
    // The file still holds the oversized text. A new source has no earlier good profile, so it
    // falls back to the built-in one and traces that instead.
    EXPECT_EQ(fresh.Read().capture.at(0).name, u"Built-in Microphone");
    EXPECT_FALSE(traces.Matching("the built-in profile stays").empty());
}

}  // namespace
