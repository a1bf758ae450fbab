/*
 * Golden tests for the relayed-message writers in RelayedMessages. Each case pairs a name, a
 * lambda that calls one writer with source user 4 and destination 5 (or the list {5, 6}, or 0),
 * and the exact XML expected. Cases() builds the expected text from shared cmd headers plus fixed
 * fragments that match the values the Camera, Audio and Vote helpers fill in. The parameterized
 * test runs each lambda through goldentest::Write, compares the text and counts trace lines. A
 * separate test writes the audio and video bodies and reads them back.
 */
#include <gtest/gtest.h>

#include "GoldenXml.h"
#include "protocol/RelayedMessages.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

namespace R = RelayedMessages;
using goldentest::Write;

// The braced GUID text in the file-state and roll-call expectations is this literal as written, so
// both must change together.
const WBASELIB::Guid kGuid = *WBASELIB::Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");

// Only VideoModal varies between callers; VideoBody pairs modal 1 with AutoAdjust 1 and modal 3
// with AutoAdjust 0. BeautyLevel is set here, but no video body contains it.
VideoDeviceConfig Camera(int32_t modal) {
    VideoDeviceConfig c;
    c.EncoderID = 1, c.EncoderMode = 2, c.FrameRate = 25, c.VBRQuality = 80, c.Bitrate = 2000000;
    c.KeyFrameInterval = 100, c.CapDevId = 0, c.Width = 1280, c.Height = 720, c.VideoInput = 0;
    c.VideoStandard = 0, c.Denoise = 1, c.VSlip = 0, c.HSlip = 1, c.ShowSysTime = 1,
    c.ShowUserName = 0;
    c.DefCamera = 1, c.VideoModal = modal, c.BeautyLevel = 5;
    return c;
}

// kAudioBody lists these same values in the same order; the AudioDevices, SetAudioParam and
// round-trip tests all rely on that match.
AudioParam Audio() {
    AudioParam a;
    a.CapDevId = 1, a.PlayDevId = 2, a.CapInput = 0, a.CapVolume = 80, a.PlayVolume = 70;
    a.CapVolumeAutoAdjust = 1, a.EncoderID = 6, a.AEC = 1, a.ANS = 1, a.FEC = 0, a.AGC = 1,
    a.VAD = 0;
    a.AutoAdjust = 1, a.AudioEngine = 2;
    return a;
}

constexpr const char* kAudioBody =
    R"(<CapDevId val="1" /><PlayDevId val="2" /><CapInput val="0" /><CapVolume val="80" /><PlayVolume val="70" /><CapVolumeAutoAdjust val="1" /><EncoderID val="6" /><AEC val="1" /><ANS val="1" /><FEC val="0" /><AGC val="1" /><VAD val="0" /><AutoAdjust val="1" /><AudioEngine val="2" />)";

// Tag spellings such as Heigth and VideoStandand must match the writer's output exactly. Only
// modal and autoAdjust vary, for example VideoBody(3, 0) for the Camera(3) case.
std::string VideoBody(int modal, int autoAdjust) {
    return R"(<EncoderID val="1" /><EncoderMode val="2" /><FrameRate val="25" /><VBRQuality val="80" /><Bitrate val="2000000" /><KeyFrameInterval val="100" /><CapDevId val="0" /><Width val="1280" /><Heigth val="720" /><VideoInput val="0" /><VideoStandand val="0" /><Denoise val="1" /><VSlip val="0" /><HSlip val="1" /><ShowSysTime val="1" /><ShowUserName val="0" /><DefCamera val="1" /><VideoModal val=")" +
           std::to_string(modal) + R"(" /><AutoAdjust val=")" + std::to_string(autoAdjust) +
           R"(" />)";
}

// StartVote expects only ID through Remem plus item texts. VoteResult additionally expects
// UserCount, Voted, Giveup and per-option Count, and expects Remem 0 even though Remem is set to 1
// here.
VoteInfo Vote() {
    VoteInfo v;
    v.ID = 9, v.Creator = 4, v.Name = u"Lunch", v.Desc = u"Pick one", v.Dura = 60, v.Remem = 1;
    v.UserCount = 5, v.Voted = 3, v.Giveup = 1;
    v.Items = {VoteItem{1, u"Where?", {VoteOption{u"Here", 2}, VoteOption{u"There", 1}}}};
    return v;
}

// name labels the case and becomes the test-name suffix; write receives the cmd element and
// returns the writer's bool; xml is the exact expected document.
struct RelayedGolden {
    const char* name;
    std::function<bool(TiXmlElement*)> write;
    std::string xml;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RelayedGolden& c, std::ostream* os) {
    *os << c.name;
}

// Every message sits inside cmd id 6700 and carries its own msg id. Single-destination writers use
// head, list writers use headList, and StopVote, CloseVote and WaterMarkQuery expect DstUserID 0.
std::vector<RelayedGolden> Cases() {
    const std::string head = R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" />)";
    const std::string headList =
        R"(<cmd id="6700"><SrcUserID val="4" /><DstUserList><UserID val="5" /><UserID val="6" /></DstUserList>)";
    const std::string headAll = R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="0" />)";
    return {
        {"ScreenShareControl",
         [](TiXmlElement* c) { return R::WriteScreenShareControl(c, 4, 5, 2); },
         head + R"(<msg id="6701"><state val="2" /></msg></cmd>)"},
        {"CameraControl", [](TiXmlElement* c) { return R::WriteCameraControl(c, 4, 5, 3, 1); },
         head + R"(<msg id="6702"><cmd val="3" /><ID val="1" /></msg></cmd>)"},
        {"SetVideoParam",
         [](TiXmlElement* c) {
             // EnableQos 0 is expected before the video body and its AutoAdjust 1.
             return R::WriteSetVideoParam(c, 4, 5, {0, Camera(1)});
         },
         head + R"(<msg id="6705"><EnableQos val="0" />)" + VideoBody(1, 1) + "</msg></cmd>"},
        {"SetVideoParamModalThreeSendsNoAutoAdjust",
         [](TiXmlElement* c) {
             // With EnableQos 1 and VideoModal 3, the expected body carries AutoAdjust 0 instead
             // of 1.
             return R::WriteSetVideoParam(c, 4, 5, {1, Camera(3)});
         },
         head + R"(<msg id="6705"><EnableQos val="1" />)" + VideoBody(3, 0) + "</msg></cmd>"},
        {"FileRecvState", [](TiXmlElement* c) { return R::WriteFileRecvState(c, 4, 5, kGuid, 2); },
         head +
             R"(<msg id="6706"><Guid val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><RecvState val="2" /></msg></cmd>)"},
        {"VirtualVideoDevice",
         [](TiXmlElement* c) { return R::WriteVirtualVideoDevice(c, 4, 5, 2); },
         head + R"(<msg id="6707"><VVDev val="2" /></msg></cmd>)"},
        {"QueryCameraParam",
         [](TiXmlElement* c) { return R::WriteQuery(c, 4, 5, R::QueryCameraParam); },
         head + R"(<msg id="6708" /></cmd>)"},
        {"CameraParams",
         [](TiXmlElement* c) {
             // Here each camera entry is wrapped in ParamItem. SetCameraParam below writes the
             // same seven fields directly under msg.
             return R::WriteCameraParams(c, 4, 5,
                                         {RemotePTZCameraParam{u"PTZ", 1, 0, 2, 3, 9600, 1}});
         },
         head +
             R"(<msg id="6709"><ParamItem><Name val="PTZ" /><MediaID val="1" /><DevIndex val="0" /><Type val="2" /><Port val="3" /><BaudRate val="9600" /><AddrCode val="1" /></ParamItem></msg></cmd>)"},
        {"SetCameraParam",
         [](TiXmlElement* c) {
             return R::WriteSetCameraParam(c, 4, 5,
                                           RemotePTZCameraParam{u"PTZ", 1, 0, 2, 3, 9600, 1});
         },
         head +
             R"(<msg id="6710"><Name val="PTZ" /><MediaID val="1" /><DevIndex val="0" /><Type val="2" /><Port val="3" /><BaudRate val="9600" /><AddrCode val="1" /></msg></cmd>)"},
        {"QueryAudioParam",
         [](TiXmlElement* c) { return R::WriteQuery(c, 4, 5, R::QueryAudioParam); },
         head + R"(<msg id="6718" /></cmd>)"},
        {"AudioDevices",
         [](TiXmlElement* c) {
             // Play devices are expected first, in order, then the capture device, then the shared
             // audio body.
             return R::WriteAudioDevices(
                 c, 4, 5, RemoteAudioParam{{u"Speaker", u"HDMI"}, {u"Mic"}, Audio()});
         },
         head +
             R"(<msg id="6719"><PlayDevice val="Speaker" /><PlayDevice val="HDMI" /><CapDevice val="Mic" />)" +
             kAudioBody + "</msg></cmd>"},
        {"VideoParams",
         [](TiXmlElement* c) {
             // Positional fields map to MaxVideoWidth 1920, MaxVideoHeight 1080, MaxQulity 90,
             // MaxBitRate 4000, MaxFrameRate 30, IndexCur 0 and EnableQos 1. Each device is
             // expected under a lowercase paramitem holding its input list and video body.
             RemoteVideoParam p{
                 1920, 1080, 90, 4000,
                 30,   0,    1,  {RemoteVideoDevice{u"Cam", {u"USB", u"HDMI"}, Camera(1)}}};
             return R::WriteVideoParams(c, 4, 5, p);
         },
         head +
             R"(<msg id="6720"><MaxVideoWidth val="1920" /><MaxVideoHeight val="1080" /><MaxQulity val="90" /><MaxBitRate val="4000" /><MaxFrameRate val="30" /><IndexCur val="0" /><EnableQos val="1" /><paramitem><CapDevice val="Cam" /><VideoInputList><Input val="USB" /><Input val="HDMI" /></VideoInputList>)" +
             VideoBody(1, 1) + "</paramitem></msg></cmd>"},
        {"StartRollCall",
         [](TiXmlElement* c) {
             // The two destinations are expected as a DstUserList with one UserID each, in the
             // order given.
             return R::WriteStartRollCall(c, 4, {5, 6}, kGuid, 30);
         },
         headList +
             R"(<msg id="6721"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><Duration val="30" /></msg></cmd>)"},
        {"StopRollCall",
         [](TiXmlElement* c) {
             return R::WriteStopRollCall(c, 4, {5, 6}, kGuid);
         },
         headList +
             R"(<msg id="6722"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /></msg></cmd>)"},
        {"RollCallAnswer", [](TiXmlElement* c) { return R::WriteRollCallAnswer(c, 4, 5, kGuid); },
         head +
             R"(<msg id="6723"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /></msg></cmd>)"},
        {"ManualRollCall",
         [](TiXmlElement* c) {
             // The final argument is expected as the Type element after the GUID.
             return R::WriteManualRollCall(c, 4, {5, 6}, kGuid, 2);
         },
         headList +
             R"(<msg id="6724"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><Type val="2" /></msg></cmd>)"},
        {"SetAudioParam", [](TiXmlElement* c) { return R::WriteSetAudioParam(c, 4, 5, Audio()); },
         head + R"(<msg id="6735">)" + kAudioBody + "</msg></cmd>"},
        {"QueryVideoParam",
         [](TiXmlElement* c) { return R::WriteQuery(c, 4, 5, R::QueryVideoParam); },
         head + R"(<msg id="6737" /></cmd>)"},
        {"StartVote",
         [](TiXmlElement* c) {
             // Uses the headList header with destinations 5 and 6.
             return R::WriteStartVote(c, 4, {5, 6}, Vote());
         },
         headList +
             R"(<msg id="6739"><ID val="9" /><Creator val="4" /><Name val="Lunch" /><Desc val="Pick one" /><Dura val="60" /><Remem val="1" /><Item><Type val="1" /><Cont val="Where?" /><Opt><Text val="Here" /></Opt><Opt><Text val="There" /></Opt></Item></msg></cmd>)"},
        {"StopVote", [](TiXmlElement* c) { return R::WriteStopVote(c, 4, 9); },
         headAll + R"(<msg id="6740"><ID val="9" /></msg></cmd>)"},
        {"CloseVote", [](TiXmlElement* c) { return R::WriteCloseVote(c, 4, 9); },
         headAll + R"(<msg id="6741"><ID val="9" /></msg></cmd>)"},
        {"VoteResult",
         [](TiXmlElement* c) {
             // Uses the same Vote() fixture as StartVote; the expected XML adds the count fields
             // and Remem 0.
             return R::WriteVoteResult(c, 4, {5, 6}, Vote());
         },
         headList +
             R"(<msg id="6742"><ID val="9" /><Creator val="4" /><Name val="Lunch" /><Desc val="Pick one" /><Dura val="60" /><Remem val="0" /><UserCount val="5" /><Voted val="3" /><Giveup val="1" /><Item><Type val="1" /><Cont val="Where?" /><Opt><Text val="Here" /><Count val="2" /></Opt><Opt><Text val="There" /><Count val="1" /></Opt></Item></msg></cmd>)"},
        {"VoteAnswer",
         [](TiXmlElement* c) {
             // A VoteItemResult with no selections is still expected as a Ret holding only its
             // Item element.
             return R::WriteVoteAnswer(c, 4, 5, 9, 0,
                                       {VoteItemResult{0, {1, 2}}, VoteItemResult{1, {}}});
         },
         head +
             R"(<msg id="6743"><ID val="9" /><Giveup val="0" /><Ret><Item val="0" /><Sel val="1" /><Sel val="2" /></Ret><Ret><Item val="1" /></Ret></msg></cmd>)"},
        {"WaterMarkQuery",
         [](TiXmlElement* c) { return R::WriteQuery(c, 4, 0, R::WaterMarkQuery); },
         headAll + R"(<msg id="6748" /></cmd>)"},
        {"WaterMarkAnswer", [](TiXmlElement* c) { return R::WriteWaterMarkAnswer(c, 4, 5); },
         head + R"(<msg id="6749"><UserID val="4" /></msg></cmd>)"},
    };
}

// The fixture adds nothing; each instance receives one RelayedGolden as its parameter.
class RelayedMessageGolden : public ::testing::TestWithParam<RelayedGolden> {};

TEST_P(RelayedMessageGolden, WritesExactlyTheDocumentedXml) {
    // Captures trace output for the duration of this test.
    testsupport::TraceCapture trace;
    EXPECT_EQ(Write(GetParam().write), GetParam().xml);
    // Each golden write is expected to produce exactly one trace entry containing PrintXml:.
    EXPECT_EQ(trace.Matching("PrintXml:").size(), 1u);
}

// Test names come from the case names, so each must be unique and valid as a gtest name.
INSTANTIATE_TEST_SUITE_P(AllRelayed, RelayedMessageGolden, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// What one side writes, the other reads back unchanged (within what the body carries).
TEST(RelayedMessageBodies, AudioAndVideoBodiesSurviveTheRoundTrip) {
    // The audio body written onto a bare msg element must read back equal to the same Audio()
    // fixture.
    TiXmlElement msg("msg");
    R::WriteAudioParamBody(&msg, Audio());
    EXPECT_EQ(R::ReadAudioParamBody(&msg), Audio());

    TiXmlElement video("msg");
    VideoDeviceConfig sent = Camera(1);
    R::WriteVideoConfigBody(&video, sent);
    VideoDeviceConfig expected = sent;
    // The reader is expected to return 1 for AutoAdjust on this modal-1 body, matching
    // VideoBody(1, 1); the rest of the expectation is copied from what was sent.
    expected.BeautyLevel = -1;  // not written: -1 keeps the receiver's value
    expected.AutoAdjust = 1;
    EXPECT_EQ(R::ReadVideoConfigBody(&video), expected);
}

}  // namespace
}  // namespace meetingcore
