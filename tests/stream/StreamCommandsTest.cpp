/*
 * Checks how live-push layouts are computed and how stream commands are built as XML.
 * ComputeLayout picks a grid or a picture-in-picture arrangement for a list of inputs on a canvas,
 * and GridCell and PictureInPicture are tested for single rectangles; the command builders are
 * compared as compact XML text, field by field and in order, and FieldInt reads an integer back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/XmlUtil.h"
#include "stream/StreamCommands.h"

namespace meetingcore::stream {
namespace {

// The expected strings carry no whitespace between elements, so the compact form is compared
// exactly.
std::string Text(const TiXmlElement& cmd) {
    return WBASELIB::XmlToCompactString(cmd);
}

// Camera inputs of media type 2, with media ids from 1 and input ids from 10.
std::vector<LiveInput> Cameras(int count) {
    std::vector<LiveInput> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back({2, i + 1, 10 + i});
    }
    return inputs;
}

// kGrid (mode 3) arranges cameras alone; kPip (mode 2, corner 4) takes over once shared content is
// among the inputs.
const LivePushLayout kGrid{1, 3, 1};
const LivePushLayout kPip{1, 2, 4};

TEST(LiveLayoutTest, FiveGridPicturesMakeTwoRowsOfThreeWithTheSecondRowCentred) {
    const auto rects = ComputeLayout(Cameras(5), 1280, 720, kGrid, kPip);
    ASSERT_EQ(rects.size(), 5u);
    // Three columns of 1280/3 wide, 16:9 cells, the two rows centred vertically.
    const double cw = 1280.0 / 3;
    const double ch = cw / 1.7777778;
    const double y = (720 - 2 * ch) / 2;
    EXPECT_EQ(rects[0], (LayoutRect{0, int(y), int(cw), int(y + ch)}));
    EXPECT_EQ(rects[2], (LayoutRect{int(2 * cw), int(y), int(3 * cw), int(y + ch)}));
    // The second row holds two pictures, centred on their own.
    const double offset = (1280 - 2 * cw) / 2;
    EXPECT_EQ(rects[3], (LayoutRect{int(offset), int(ch + y), int(offset + cw), int(ch + y + ch)}));
    EXPECT_EQ(rects[4].left, int(offset + cw));
    EXPECT_EQ(rects[3].top, rects[4].top);
}

TEST(LiveLayoutTest, GridTooTallForTheCanvasIsCentredHorizontally) {
    // 3 x 3 cells of 300 x 168.75 would be 506 high: the cells become 100 high and 177.77...
    // wide, and the grid is centred across the 900.
    const LayoutRect cell = GridCell(0, 9, 900, 300);
    EXPECT_EQ(cell.top, 0);
    EXPECT_EQ(cell.bottom, 100);
    EXPECT_EQ(cell.left, int((900 - 3 * 100 * 1.7777778) / 2));
}

TEST(LiveLayoutTest, OneInputFillsTheCanvasWhateverTheLayout) {
    // Camera, screen and whiteboard inputs each fill the canvas when alone.
    for (const LiveInput& input : {LiveInput{2, 1, 5}, LiveInput{3, 0, 6}, LiveInput{6, 0, 7}}) {
        const auto rects = ComputeLayout({input}, 1000, 500, kGrid, kPip);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0], (LayoutRect{0, 0, 1000, 500}));
    }
}

TEST(LiveLayoutTest, SharedContentUsesTheSecondLayoutEvenWhenTheFirstIsTheGrid) {
    // A screen input, a type 2 input with media id 240 and a whiteboard all count as shared
    // content: it fills the canvas and the cameras become 200 x 100 thumbnails along the top from
    // the left.
    for (const LiveInput& shared : {LiveInput{3, 0, 9}, LiveInput{2, 240, 9}, LiveInput{6, 0, 9}}) {
        std::vector<LiveInput> inputs = {shared, {2, 1, 1}, {2, 2, 2}};
        const auto rects = ComputeLayout(inputs, 1000, 500, kGrid, kPip);
        ASSERT_EQ(rects.size(), 3u);
        EXPECT_EQ(rects[0], (LayoutRect{0, 0, 1000, 500})) << shared.mediaType;
        EXPECT_EQ(rects[1], (LayoutRect{0, 0, 200, 100}));
        EXPECT_EQ(rects[2], (LayoutRect{200, 0, 400, 100}));
    }
}

TEST(LiveLayoutTest, PictureInPicturePlacesThumbnailsByEdgeAndCorner) {
    struct Case {
        LivePushLayout layout;
        int index;
        LayoutRect expected;
    };
    // A 1000 x 500 canvas: thumbnails of 200 x 100.
    const Case cases[] = {
        {{1, 2, 4}, 2, {200, 0, 400, 100}},    // top row from the left
        {{1, 2, 1}, 2, {800, 100, 1000, 200}}, // right column from the top
        {{1, 2, 3}, 1, {0, 400, 200, 500}},    // left column from the bottom
        {{1, 2, 2}, 2, {600, 400, 800, 500}},  // bottom row from the right
        {{2, 2, 1}, 1, {800, 0, 1000, 100}},   // top row from the right
        {{2, 2, 3}, 2, {200, 400, 400, 500}},  // bottom row from the left
        {{2, 2, 4}, 2, {0, 100, 200, 200}},    // left column from the top
        {{2, 2, 2}, 1, {800, 400, 1000, 500}}, // right column from the bottom
        {{1, 1, 4}, 2, {800, 100, 1000, 200}}, // mode 1: right column from the top
        {{1, 1, 4}, 0, {0, 0, 800, 500}},      // mode 1 narrows the main picture
        {{1, 2, 4}, 0, {0, 0, 1000, 500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureInPicture(c.index, 1000, 500, c.layout), c.expected)
            << "selector " << c.layout.selector << " mode " << c.layout.mode << " corner "
            << c.layout.corner << " picture " << c.index;
    }
}

TEST(LiveLayoutTest, InputKindsFollowTypeAndMediaId) {
    // Media id 240 turns types 1 and 2 into the media kinds and 253 turns type 1 into screen
    // audio; type 2 with id 3, type 3 and type 6 give video, screen and whiteboard.
    EXPECT_EQ(InputKind(2, 240), kKindMediaVideo);
    EXPECT_EQ(InputKind(1, 240), kKindMediaAudio);
    EXPECT_EQ(InputKind(1, 253), kKindScreenAudio);
    EXPECT_EQ(InputKind(2, 3), kKindVideo);
    EXPECT_EQ(InputKind(3, 0), kKindScreen);
    EXPECT_EQ(InputKind(6, 0), kKindWhiteboard);
}

TEST(StreamCommandsTest, StartLivePushCarriesCanvasInputsColoursAndLayouts) {
    LivePushCommand command;
    command.contextId = 7;
    command.url = "rtmp://127.0.0.1:1935/live/room";
    command.width = 1000;
    command.height = 500;
    command.hasAudio = true;
    command.audioInputs = {1};
    command.videoInputs = {{6, 0, 31}, {2, 1, 32}};
    command.pictures = kGrid;
    command.withShared = kPip;
    // Frame rate 25 and quality level 2 appear though the command sets neither; the whiteboard, as
    // shared content, gets crop mode 3, its own background and the full canvas, while the camera
    // gets crop mode 2, black and the first thumbnail.
    EXPECT_EQ(
        Text(StartPushLiveCmd(command)),
        "<cmd id=\"4103\"><ContextID val=\"7\" /><OutPutFrameRate val=\"25\" />"
        "<VideoQualityLevel val=\"2\" /><OutUrlList><OutUrl val=\"rtmp://127.0.0.1:1935/live/room\" />"
        "</OutUrlList><CanvasSize><Width val=\"1000\" /><Height val=\"500\" /></CanvasSize>"
        "<IsHaveAudioStream val=\"1\" /><AudioInputList><Input val=\"1\" /></AudioInputList>"
        "<VideoInputList>"
        "<Input val=\"31\"><CropMode val=\"3\" /><BorderWidth val=\"1\" />"
        "<BorderColor><Red val=\"57\" /><Green val=\"62\" /><Blue val=\"68\" /></BorderColor>"
        "<BackgroundColor><Red val=\"20\" /><Green val=\"22\" /><Blue val=\"24\" /></BackgroundColor>"
        "<Layout><X val=\"0\" /><Y val=\"0\" /><Width val=\"1000\" /><Height val=\"500\" /></Layout>"
        "</Input>"
        "<Input val=\"32\"><CropMode val=\"2\" /><BorderWidth val=\"1\" />"
        "<BorderColor><Red val=\"57\" /><Green val=\"62\" /><Blue val=\"68\" /></BorderColor>"
        "<BackgroundColor><Red val=\"0\" /><Green val=\"0\" /><Blue val=\"0\" /></BackgroundColor>"
        "<Layout><X val=\"0\" /><Y val=\"0\" /><Width val=\"200\" /><Height val=\"100\" /></Layout>"
        "</Input></VideoInputList></cmd>");
}

TEST(StreamCommandsTest, RecordCommandsCarryTheirFieldsInOrder) {
    kx::RecorderParams params;
    params.HasVideo = 1;
    params.CapWidth = 640;
    params.CapHeight = 480;
    params.VideoFrameRate = 10;
    params.VideoBitrate = 1000000;
    params.MP4 = 1;
    // Fields left unset in params come out as 0, and the record path is written as given.
    EXPECT_EQ(Text(StartRecordCmd(params, "/tmp/rec/2026-12-14-10-00-00.mp4")),
              "<cmd id=\"4096\"><Size val=\"68\" /><HasVideo val=\"1\" /><Profile val=\"0\" />"
              "<ClipUponWnd val=\"0\" /><CapWnd val=\"0\" /><CapLeft val=\"0\" /><CapTop val=\"0\" />"
              "<CapWidth val=\"640\" /><CapHeight val=\"480\" /><VideoFrameRate val=\"10\" />"
              "<VideoBitrate val=\"1000000\" /><HasAudio val=\"0\" /><AudioSampleRate val=\"0\" />"
              "<AudioChannels val=\"0\" /><BitsPerSample val=\"0\" /><AudioBitrate val=\"0\" />"
              "<MP4 val=\"1\" /><RecordPath val=\"/tmp/rec/2026-12-14-10-00-00.mp4\" /></cmd>");
    EXPECT_EQ(Text(RecordOperationCmd(kRecordPause)),
              "<cmd id=\"4098\"><Operation val=\"1\" /></cmd>");
    // The default wave format is 48000 Hz, one channel, 16 bits: block align 1 * 16 / 8 = 2 and 2
    // * 48000 = 96000 bytes a second.
    EXPECT_EQ(Text(AudioFormatCmd(kx::AudioWaveFormat{})),
              "<cmd id=\"4100\"><WaveFormatTag val=\"1\" /><WaveChannels val=\"1\" />"
              "<WaveSamplesPerSec val=\"48000\" /><WaveBitsPerSample val=\"16\" />"
              "<WaveSize val=\"0\" /><WaveBlockAlign val=\"2\" />"
              "<WaveAvgBytesPerSec val=\"96000\" /></cmd>");
    EXPECT_EQ(Text(AddInputCmd(3, 1002, 2, 1)),
              "<cmd id=\"4101\"><ContextID val=\"3\" /><UserID val=\"1002\" />"
              "<MediaType val=\"2\" /><MediaID val=\"1\" /></cmd>");
    EXPECT_EQ(Text(RemoveInputCmd(3, 12)),
              "<cmd id=\"4102\"><ContextID val=\"3\" /><InputID val=\"12\" /></cmd>");
}

TEST(StreamCommandsTest, AFieldThatIsMissingGivesTheFallback) {
    TiXmlElement cmd("cmd");
    WBASELIB::XmlAddInt(&cmd, "RecordTime", 42);
    EXPECT_EQ(FieldInt(cmd, "RecordTime"), 42);
    // With no such child element FieldInt returns the fallback it is given, here -1.
    EXPECT_EQ(FieldInt(cmd, "Result", -1), -1);
}

}  // namespace
}  // namespace meetingcore::stream
