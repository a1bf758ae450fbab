// Joining a restarted recording's parts, checked the way a user would: the joined file is
// probed, its sound and pictures decoded by the ffmpeg programs.
#include "media/RecordingJoin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/MediaFilesSupport.h"
#include "media/MediaWriter.h"
#include "media/SineTone.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using media::Container;

// Frequency of the tone in Hz. The measured frequency must come within 2 % of it, which is 14 Hz.
constexpr double kTone = 700;
// Sample rate. A 20 ms block is 48000 / 50 = 960 samples.
constexpr int kRate = 48000;

// Red, green and blue are far enough apart that a tolerance of ±40 per channel still tells them
// apart after lossy coding.
struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kRed{220, 30, 30};
constexpr Colour kGreen{30, 200, 40};
constexpr Colour kBlue{30, 40, 220};

// A part's length, colour and picture size. The length is rounded to whole milliseconds and then
// written in 20 ms blocks.
struct PartSpec {
    double seconds;
    Colour colour;
    int width = 320;
    int height = 240;
    bool noise = false;  // pictures of random pixels (large to encode) instead of the colour
};

// Every part, joined file and copy is made inside dir_, so FolderNames sees all of them.
class RecordingJoinTest : public ::testing::Test {
protected:
    // A part as the recorder writes it: a 700 Hz tone and, with video, a picture of one colour
    // at 25 pictures a second.
    // With `unfinished`, a copy of the file as it stands before the writer finishes goes there.
    fs::path MakePart(const std::string& name, Container container, const PartSpec& spec,
                      bool video = true, const fs::path& unfinished = {}) {
        media::WriterSettings settings;
        settings.container = container;
        settings.target = (dir_.Path() / name).string();
        settings.video = video;
        settings.width = spec.width;
        settings.height = spec.height;
        settings.sampleRate = kRate;
        settings.audioBitrate = 128000;
        std::string error;
        // If opening fails, the failure is recorded and an empty path is returned. Callers check
        // HasFailure before going on.
        auto writer = media::MediaWriter::Open(settings, &error);
        EXPECT_TRUE(writer) << error;
        if (!writer)
            return {};
        // BGRA buffer: bytes are blue, green, red, then 255 for alpha, per pixel.
        std::vector<uint8_t> bgra(static_cast<std::size_t>(spec.width) * spec.height * 4);
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = spec.colour.b;
            bgra[i + 1] = spec.colour.g;
            bgra[i + 2] = spec.colour.r;
            bgra[i + 3] = 255;
        }
        // A linear congruential generator seeded with 1, so noise parts are the same on every run.
        // Only the top 8 bits of each step become a byte.
        uint32_t noise = 1;
        media::SineTone tone(kTone, kRate);
        std::vector<int16_t> block(kRate / 50);  // 20 ms
        // For example, 2.0 s gives 2000 ms and 100 blocks of 20 ms. A length that is not a
        // multiple of 20 ms is rounded up to the next block, because the loop runs while ms <
        // totalMs.
        const int64_t totalMs = std::llround(spec.seconds * 1000);
        for (int64_t ms = 0; ms < totalMs; ms += 20) {
            if (spec.noise) {
                // The noise is refilled on every 20 ms block, so each picture written differs from
                // the one before.
                for (uint8_t& byte : bgra) {
                    noise = noise * 1664525u + 1013904223u;
                    byte = static_cast<uint8_t>(noise >> 24);
                }
            }
            // Pictures go only on blocks where ms is a multiple of 40 (0, 40, 80 …), which gives
            // 25 a second. Wma parts never get pictures, even with video set.
            if (settings.video && container != Container::Wma && ms % 40 == 0) {
                EXPECT_TRUE(writer->WritePicture(
                    media::PictureView::Bgra(bgra.data(), spec.width, spec.height, spec.width * 4),
                    ms, &error))
                    << error;
            }
            // At amplitude 0.5 the block's RMS is far above the silence threshold of 1000 checked
            // later.
            tone.Fill(block, 0.5);
            EXPECT_TRUE(
                writer->WriteSound(block.data(), static_cast<int>(block.size()), kRate, 1, &error))
                << error;
        }
        // The copy is taken after all the data is written but before Finish, so it holds what a
        // reader would find while recording is still going on.
        if (!unfinished.empty())
            fs::copy_file(settings.target, unfinished);
        EXPECT_TRUE(writer->Finish(&error)) << error;
        // The target path is returned even if a write or Finish failed. Those failures are only
        // recorded through EXPECT.
        return settings.target;
    }

    // Lists only the top level of the folder, by file name.
    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    testsupport::TempDir dir_;
};

// The colour of the picture shown at `seconds`, read at its centre.
std::optional<Colour> ColourAt(const fs::path& file, double seconds, const fs::path& folder,
                               int width, int height) {
    // DecodedPicture gives packed RGB bytes. A missing picture or one of the wrong size gives no
    // colour. For 320x240 the centre is at (120 * 320 + 160) * 3 = 115680.
    const auto rgb = testsupport::DecodedPicture(file, seconds, folder);
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return std::nullopt;
    const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 2) * 3;
    return Colour{rgb[at], rgb[at + 1], rgb[at + 2]};
}

void ExpectColour(const std::optional<Colour>& seen, Colour wanted, const std::string& where) {
    // ASSERT here returns only from this helper. The caller's test goes on, with the failure
    // recorded.
    ASSERT_TRUE(seen) << "no picture " << where;
    EXPECT_NEAR(seen->r, wanted.r, 40) << where;
    EXPECT_NEAR(seen->g, wanted.g, 40) << where;
    EXPECT_NEAR(seen->b, wanted.b, 40) << where;
}

// The presentation times of a file's packets, per kind, in file order.
struct PacketTimes {
    std::vector<double> video;
    std::vector<double> audio;
};

PacketTimes ReadPacketTimes(const fs::path& file, const fs::path& folder) {
    // Each output line is "codec_type,pts_time".
    const auto csv =
        testsupport::RunForOutput({"ffprobe", "-v", "error", "-show_entries",
                                   "packet=codec_type,pts_time", "-of", "csv=p=0", file.string()},
                                  folder);
    PacketTimes times;
    std::istringstream lines(csv.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        // Lines without a comma, or with no time (N/A), are skipped. Every line whose type is not
        // "video" is counted as audio.
        if (comma == std::string::npos || line.compare(comma + 1, 3, "N/A") == 0)
            continue;
        const double at = std::stod(line.substr(comma + 1));
        (line.compare(0, comma, "video") == 0 ? times.video : times.audio).push_back(at);
    }
    return times;
}

struct ContainerCase {
    const char* name;
    Container container;
    const char* extension;
    bool video;
    // Flv is joined into a new file; the other containers are joined into their first part.
    bool intoFirstPart;  // else into a new file beside the parts
};

// gtest uses this to print the parameter in failure messages.
void PrintTo(const ContainerCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordingJoinContainers : public RecordingJoinTest,
                                public ::testing::WithParamInterface<ContainerCase> {};

// Three parts of 2, 1 and 3 seconds, red, green and blue, joined in order.
TEST_P(RecordingJoinContainers, JoinedFilePlaysThePartsOneAfterTheOther) {
    const ContainerCase& c = GetParam();
    // Six seconds in all, so the parts start at 0, 2 and 3 s.
    const std::vector<PartSpec> specs = {{2.0, kRed}, {1.0, kGreen}, {3.0, kBlue}};
    std::vector<fs::path> parts;
    for (std::size_t i = 0; i < specs.size(); ++i)
        parts.push_back(
            MakePart("part" + std::to_string(i + 1) + c.extension, c.container, specs[i], c.video));
    // Stops if any part could not be made, because the later checks would only give follow-on
    // failures.
    ASSERT_FALSE(HasFailure());
    for (const fs::path& part : parts)
        EXPECT_TRUE(media::RecordingIsComplete(part)) << part;
    const auto firstProbe = testsupport::ProbeFile(parts[0], dir_.Path());
    ASSERT_TRUE(firstProbe);
    // A snapshot of the later parts, used to show that the join leaves them unchanged.
    const std::string laterParts =
        testsupport::ReadFile(parts[1]) + testsupport::ReadFile(parts[2]);
    // The join may write over parts[0], so this copy keeps the first part as it was made. Its
    // packet times are read from it later.
    const fs::path firstCopy = dir_.Path() / "first-part-as-made";
    fs::copy_file(parts[0], firstCopy);

    const fs::path output =
        c.intoFirstPart ? parts[0] : dir_.Path() / (std::string("joined") + c.extension);
    std::string error;
    ASSERT_TRUE(media::JoinRecordings(parts, output, &error)) << error;

    // The other parts are left as they were, and nothing else is left behind.
    EXPECT_TRUE(testsupport::ReadFile(parts[1]) + testsupport::ReadFile(parts[2]) == laterParts)
        << "a later part changed";
    std::set<std::string> expected;
    for (const fs::path& part : parts)
        expected.insert(part.filename().string());
    expected.insert(output.filename().string());
    std::set<std::string> present = FolderNames();
    // The helpers' output file and the test's own copy are left out, so only the parts and the
    // output remain to compare.
    present.erase("program-output.txt");
    present.erase(firstCopy.filename().string());
    EXPECT_EQ(present, expected);
    EXPECT_TRUE(media::RecordingIsComplete(output));

    const auto probe = testsupport::ProbeFile(output, dir_.Path());
    ASSERT_TRUE(probe);
    // The joined file must have the first part's format, stream order, codecs and sizes.
    EXPECT_EQ(probe->format, firstProbe->format);
    ASSERT_EQ(probe->streams.size(), firstProbe->streams.size());
    for (std::size_t i = 0; i < probe->streams.size(); ++i) {
        EXPECT_EQ(probe->streams[i].type, firstProbe->streams[i].type);
        EXPECT_EQ(probe->streams[i].codec, firstProbe->streams[i].codec);
        EXPECT_EQ(probe->streams[i].width, firstProbe->streams[i].width);
        EXPECT_EQ(probe->streams[i].height, firstProbe->streams[i].height);
    }
    EXPECT_EQ(probe->Of("video") != nullptr, c.video);
    EXPECT_NEAR(probe->duration, 6.0, 0.6);

    // The tone runs through every part without a silent gap at the joins.
    const auto sound = testsupport::DecodedSound(output, dir_.Path());
    EXPECT_NEAR(sound.size() / double(kRate), 6.0, 0.6);
    // The middle of each part: 1.0 s in 0–2, 2.5 s in 2–3 and 4.5 s in 3–6. Each window is half a
    // second. For 1.0 s it starts at (1.0 − 0.25) * 48000 = 36000 and covers 24000 samples.
    const double partMiddles[] = {1.0, 2.5, 4.5};
    for (double middle : partMiddles) {
        const auto begin = static_cast<std::size_t>((middle - 0.25) * kRate);
        // If the sound is too short, the failure is recorded and the other middles are still
        // checked.
        if (begin + kRate / 2 > sound.size()) {
            ADD_FAILURE() << "the sound ends before " << middle << " s";
            continue;
        }
        const std::vector<int16_t> window(sound.begin() + begin, sound.begin() + begin + kRate / 2);
        EXPECT_NEAR(mediafiles::ToneFrequency(window), kTone, kTone * 0.02) << "at " << middle;
    }
    const std::size_t step = kRate / 20;  // 50 ms
    // Windows of 50 ms (2400 samples) cover the whole sound except its first and last 100 ms (4800
    // samples each). Any window below RMS 1000 marks a gap, for example at a join.
    for (std::size_t at = kRate / 10; at + step + kRate / 10 < sound.size(); at += step) {
        const std::vector<int16_t> window(sound.begin() + at, sound.begin() + at + step);
        EXPECT_GT(mediafiles::Rms(window), 1000) << "silence at " << at / double(kRate) << " s";
    }

    // Each later part is moved by one offset for all its streams (sound and picture stay in
    // step as they were in the part) and starts where the parts before it ended.
    const PacketTimes joined = ReadPacketTimes(output, dir_.Path());
    // Running counts of packets from earlier parts. They index into the joined lists, which relies
    // on the joined packets keeping part order.
    std::size_t videoBefore = 0;
    std::size_t audioBefore = 0;
    double partsBefore = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i + 1));
        // The first part is read from the copy because parts[0] may now be the joined file.
        const PacketTimes part = ReadPacketTimes(i == 0 ? firstCopy : parts[i], dir_.Path());
        ASSERT_FALSE(part.audio.empty());
        ASSERT_EQ(part.video.empty(), !c.video);
        ASSERT_GE(joined.audio.size(), audioBefore + part.audio.size());
        ASSERT_GE(joined.video.size(), videoBefore + part.video.size());
        // A part's offset is the time of its first packet in the joined file minus the same
        // packet's time in the part. With video, the smaller of the two offsets is used, and the
        // two must agree within 2 ms.
        const double audioOffset = joined.audio[audioBefore] - part.audio.front();
        double offset = audioOffset;
        if (c.video) {
            const double videoOffset = joined.video[videoBefore] - part.video.front();
            EXPECT_NEAR(videoOffset, audioOffset, 0.002);
            offset = std::min(offset, videoOffset);
        }
        // The expected offsets are the sums of the earlier parts' lengths: 0, 2 and 3 s.
        EXPECT_NEAR(offset, partsBefore, 0.1);
        videoBefore += part.video.size();
        audioBefore += part.audio.size();
        partsBefore += specs[i].seconds;
    }
    // The totals must match exactly, so no packet was dropped or added.
    EXPECT_EQ(joined.audio.size(), audioBefore);
    EXPECT_EQ(joined.video.size(), videoBefore);

    if (c.video) {
        // 0.3 s lies in the red part (0–2 s), 2.5 s in the green one (2–3 s) and 5.5 s in the blue
        // one (3–6 s).
        ExpectColour(ColourAt(output, 0.3, dir_.Path(), 320, 240), kRed, "at the start");
        ExpectColour(ColourAt(output, 2.5, dir_.Path(), 320, 240), kGreen, "in the second part");
        ExpectColour(ColourAt(output, 5.5, dir_.Path(), 320, 240), kBlue, "near the end");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RecordingJoinContainers,
    ::testing::Values(ContainerCase{"Mp4", Container::Mp4, ".mp4", true, true},
                      ContainerCase{"Wmv", Container::Wmv, ".wmv", true, true},
                      ContainerCase{"Wma", Container::Wma, ".wma", false, true},
                      ContainerCase{"Flv", Container::Flv, ".flv", true, false}),
    [](const ::testing::TestParamInfo<ContainerCase>& param) { return param.param.name; });

// A refused join writes nothing and leaves every part as it was.
class RecordingJoinRefusals : public RecordingJoinTest {
protected:
    // Takes a snapshot of every part and of the folder's names, with a missing part recorded as an
    // empty string. After the refused join it checks three things: the error names each given
    // mention, each part is unchanged, and the folder holds exactly the same names. That last
    // check means no output or temporary file is left behind.
    void ExpectRefused(const std::vector<fs::path>& parts, const fs::path& output,
                       const std::vector<std::string>& mentions) {
        std::vector<std::string> before;
        for (const fs::path& part : parts)
            before.push_back(fs::exists(part) ? testsupport::ReadFile(part) : "");
        const std::set<std::string> namesBefore = FolderNames();
        std::string error;
        EXPECT_FALSE(media::JoinRecordings(parts, output, &error));
        for (const std::string& mention : mentions)
            EXPECT_NE(error.find(mention), std::string::npos)
                << "\"" << error << "\" does not mention \"" << mention << "\"";
        for (std::size_t i = 0; i < parts.size(); ++i)
            EXPECT_TRUE((fs::exists(parts[i]) ? testsupport::ReadFile(parts[i]) : "") == before[i])
                << parts[i] << " changed";
        EXPECT_EQ(FolderNames(), namesBefore);
    }
};

TEST_F(RecordingJoinRefusals, MissingPart) {
    const fs::path first = MakePart("a.mp4", Container::Mp4, {1.0, kRed});
    const fs::path third = MakePart("c.mp4", Container::Mp4, {1.0, kBlue});
    const fs::path missing = dir_.Path() / "b.mp4";
    // The error must give the part's position, "part 2", as well as its file name.
    ExpectRefused({first, missing, third}, first, {"part 2", "b.mp4"});
}

TEST_F(RecordingJoinRefusals, TruncatedMp4IsIncompleteAndNotJoined) {
    const fs::path first = MakePart("a.mp4", Container::Mp4, {1.0, kRed});
    const fs::path second = MakePart("b.mp4", Container::Mp4, {2.0, kBlue});
    const std::string whole = testsupport::ReadFile(second);
    // Keeps only the first half of the finished file's bytes.
    std::ofstream(second, std::ios::binary | std::ios::trunc)
        .write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
    EXPECT_TRUE(media::RecordingIsComplete(first));
    EXPECT_FALSE(media::RecordingIsComplete(second));
    ExpectRefused({first, second}, first, {"part 2", "b.mp4"});
}

// A part another process is still writing, or one cut short, is not complete; the same part
// finished and whole is.
TEST_P(RecordingJoinContainers, UnfinishedOrCutShortPartIsIncomplete) {
    const ContainerCase& c = GetParam();
    const fs::path unfinished = dir_.Path() / (std::string("unfinished") + c.extension);
    // Large enough that the writer has handed much of the file to the disk before it finishes.
    const PartSpec spec{c.video ? 4.0 : 24.0, kRed, 320, 240, true};
    const fs::path whole =
        MakePart(std::string("whole") + c.extension, c.container, spec, c.video, unfinished);
    ASSERT_FALSE(HasFailure());
    // The unfinished copy must be more than half the final size, so the completeness check cannot
    // pass it merely for being tiny.
    ASSERT_GT(fs::file_size(unfinished), fs::file_size(whole) / 2);
    EXPECT_TRUE(media::RecordingIsComplete(whole));
    EXPECT_FALSE(media::RecordingIsComplete(unfinished));

    const std::string bytes = testsupport::ReadFile(whole);
    for (const double kept : {0.5, 0.9}) {
        SCOPED_TRACE(kept);
        const fs::path cut = dir_.Path() / ("cut" + std::to_string(kept) + c.extension);
        // Writes the first 50 % and then the first 90 % of the whole file. The byte count is the
        // product truncated to an integer.
        std::ofstream(cut, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * kept));
        EXPECT_FALSE(media::RecordingIsComplete(cut));
        std::string error;
        // The output is the whole part itself. The join is refused because of part 2, and the test
        // then checks the whole part is unchanged.
        EXPECT_FALSE(media::JoinRecordings({whole, cut}, whole, &error));
        EXPECT_NE(error.find("part 2"), std::string::npos) << error;
    }
    EXPECT_TRUE(testsupport::ReadFile(whole) == bytes) << whole << " changed";
}

TEST_F(RecordingJoinRefusals, PartsThatDiffer) {
    const fs::path first = MakePart("a.mp4", Container::Mp4, {1.0, kRed});
    struct Case {
        const char* name;
        Container container;
        PartSpec spec;
        bool video;
        std::string mention;
    };
    // The cases differ from the first part in picture size, in stream count (no video) and in
    // container and codec. Each error must name that difference.
    const Case cases[] = {
        {"smaller.mp4", Container::Mp4, {1.0, kBlue, 160, 120}, true, "160x120"},
        {"soundonly.mp4", Container::Mp4, {1.0, kBlue}, false, "has 1 stream, not 2"},
        {"other.wmv", Container::Wmv, {1.0, kBlue}, true, "wmv2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path second = MakePart(c.name, c.container, c.spec, c.video);
        ExpectRefused({first, second}, first, {"part 2", c.name, c.mention});
    }
}

TEST_F(RecordingJoinRefusals, OutputThatIsALaterPart) {
    const fs::path first = MakePart("a.mp4", Container::Mp4, {1.0, kRed});
    const fs::path second = MakePart("b.mp4", Container::Mp4, {1.0, kBlue});
    ExpectRefused({first, second}, second, {"part 2", "b.mp4"});
    // The same part written with an extra "." step must still be refused. That means the check
    // compares the two paths as one file, not as text.
    ExpectRefused({first, second}, dir_.Path() / "." / "b.mp4", {"part 2"});
}

// The joined file is written whole but cannot take the output's place (a folder holds the
// name): the temporary file goes, the parts stay.
TEST_F(RecordingJoinRefusals, OutputThatCannotBeReplaced) {
    const fs::path first = MakePart("a.mp4", Container::Mp4, {1.0, kRed});
    const fs::path second = MakePart("b.mp4", Container::Mp4, {1.0, kBlue});
    const fs::path output = dir_.Path() / "joined.mp4";
    // A folder holding a file sits at the output name, and the test checks afterwards that neither
    // was removed.
    fs::create_directory(output);
    std::ofstream(output / "keep.txt") << "kept\n";
    ExpectRefused({first, second}, output, {"joined.mp4"});
    EXPECT_TRUE(fs::exists(output / "keep.txt"));
}

TEST(RecordingIsComplete, NotAMediaFile) {
    testsupport::TempDir dir;
    const fs::path text = dir.Path() / "notes.mp4";
    std::ofstream(text) << "not a recording\n";
    EXPECT_FALSE(media::RecordingIsComplete(text));
    // Both a text file with a media extension and a path that does not exist count as incomplete.
    EXPECT_FALSE(media::RecordingIsComplete(dir.Path() / "absent.mp4"));
}

}  // namespace
