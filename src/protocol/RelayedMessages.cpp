/*
 * Encodes and decodes the messages that participants relay to each other inside a command-6700
 * wrapper. Each public writer calls Wrap or WrapList. These go through WriteWrapper, which sets
 * the command id, the sender and the addressees and returns a new "msg" element. The writer then
 * fills that element with its body and ends with Finish. Read works the other way: it checks the
 * wrapper, looks up the message id in kBodies and, if a reader exists, parses the typed body into
 * a TransDataMsg. The audio and video-config bodies have paired write and read functions, so
 * several messages share one layout.
 */
#include "protocol/RelayedMessages.h"

#include <cstdlib>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"
#include "session/PrintXml.h"

namespace meetingcore::RelayedMessages {
namespace {

using namespace protoxml;
using WBASELIB::Guid;
using WBASELIB::WString;
using WBASELIB::XmlAddInt;
using WBASELIB::XmlAddWText;
using Ptr = std::shared_ptr<SessionMsg>;

// Prints the finished command through PrintXml and always answers true, so every writer returns
// true once its body is written.
bool Finish(TiXmlElement* cmd) {
    PrintXml(cmd);
    return true;
}

// Writes one camera's seven fields as children of e. ReadPTZCamera looks for the same names, so a
// field added to one must also be added to the other.
void WritePTZCamera(TiXmlElement* e, const RemotePTZCameraParam& p) {
    XmlAddWText(e, "Name", p.Name);
    XmlAddInt(e, "MediaID", p.MediaID);
    XmlAddInt(e, "DevIndex", p.DevIndex);
    XmlAddInt(e, "Type", p.Type);
    XmlAddInt(e, "Port", p.Port);
    XmlAddInt(e, "BaudRate", p.BaudRate);
    XmlAddInt(e, "AddrCode", p.AddrCode);
}

// The ReadInt results are ignored, so a missing field never rejects the camera. Only the fields
// found are filled.
RemotePTZCameraParam ReadPTZCamera(const TiXmlElement* e) {
    RemotePTZCameraParam p;
    p.Name = WText(e, "Name");
    ReadInt(e, "MediaID", p.MediaID);
    ReadInt(e, "DevIndex", p.DevIndex);
    ReadInt(e, "Type", p.Type);
    ReadInt(e, "Port", p.Port);
    ReadInt(e, "BaudRate", p.BaudRate);
    ReadInt(e, "AddrCode", p.AddrCode);
    return p;
}

// Writes the five fields shared by the start-vote and vote-result messages. Each caller then adds
// its own Remem value and, for results, the tallies, before the items.
void WriteVoteHeader(TiXmlElement* msg, const VoteInfo& vote) {
    AddUInt(msg, "ID", vote.ID);
    AddUInt(msg, "Creator", vote.Creator);
    XmlAddWText(msg, "Name", vote.Name);
    XmlAddWText(msg, "Desc", vote.Desc);
    XmlAddInt(msg, "Dura", vote.Dura);
}

// Each item becomes an Item element holding Type, Cont and one Opt per option. withCounts adds
// each option's Count and is true only for results. Example: an item with two options and
// withCounts true gives one Item with two Opt children, each holding Text and Count.
void WriteVoteItems(TiXmlElement* msg, const VoteInfo& vote, bool withCounts) {
    for (const VoteItem& item : vote.Items) {
        TiXmlElement* e = AddElement(msg, "Item");
        XmlAddInt(e, "Type", item.Type);
        XmlAddWText(e, "Cont", item.Cont);
        for (const VoteOption& option : item.Opts) {
            TiXmlElement* o = AddElement(e, "Opt");
            XmlAddWText(o, "Text", option.Text);
            if (withCounts) {
                XmlAddInt(o, "Count", option.Count);
            }
        }
    }
}

// Reads both vote layouts. A start message lacks UserCount, Voted, Giveup and the option counts,
// and since the ReadInt results are ignored, missing fields never reject the vote. Items and
// options keep their document order.
VoteInfo ReadVote(const TiXmlElement* msg) {
    VoteInfo vote;
    ReadUInt(msg, "ID", vote.ID);
    ReadUInt(msg, "Creator", vote.Creator);
    vote.Name = WText(msg, "Name");
    vote.Desc = WText(msg, "Desc");
    ReadInt(msg, "Dura", vote.Dura);
    ReadInt(msg, "Remem", vote.Remem);
    ReadInt(msg, "UserCount", vote.UserCount);
    ReadInt(msg, "Voted", vote.Voted);
    ReadInt(msg, "Giveup", vote.Giveup);
    for (const TiXmlElement* i = msg->FirstChildElement("Item"); i;
         i = i->NextSiblingElement("Item")) {
        VoteItem item;
        ReadInt(i, "Type", item.Type);
        item.Cont = WText(i, "Cont");
        for (const TiXmlElement* o = i->FirstChildElement("Opt"); o;
             o = o->NextSiblingElement("Opt")) {
            // An Opt without Count gets 0, and an Opt without Text still becomes an option.
            item.Opts.push_back(VoteOption{WText(o, "Text"), IntOr(o, "Count", 0)});
        }
        vote.Items.push_back(std::move(item));
    }
    return vote;
}

// --- body readers, by id ------------------------------------------------------------------

Ptr ReadScreenShareControl(const TiXmlElement* m) {
    uint8_t state = 0;
    // The message is dropped, returning null, when ReadU8 fails for state.
    return ReadU8(m, "state", state) ? std::make_shared<ScreenShareControlMsg>(state) : nullptr;
}

// cmd is required. The camera ID falls back to 0 when absent.
Ptr ReadCameraControl(const TiXmlElement* m) {
    uint8_t command = 0;
    if (!ReadU8(m, "cmd", command)) {
        return nullptr;
    }
    return std::make_shared<CameraControlMsg>(command, U8Or(m, "ID", 0));
}

// EnableQos falls back to 1. The video configuration is read from the same msg element, because
// WriteSetVideoParam writes both fields into it.
Ptr ReadSetVideoParam(const TiXmlElement* m) {
    return std::make_shared<SetVideoParamMsg>(
        RemoteConfigVideoParam{IntOr(m, "EnableQos", 1), ReadVideoConfigBody(m)});
}

Ptr ReadFileRecvState(const TiXmlElement* m) {
    Guid file;
    // The ReadGuid result is ignored, so a missing Guid still yields a message rather than
    // dropping it. RecvState falls back to 0.
    ReadGuid(m, "Guid", file);
    return std::make_shared<FileRecvStateMsg>(file, U8Or(m, "RecvState", 0));
}

Ptr ReadVirtualVideoDevice(const TiXmlElement* m) {
    uint32_t device = 0;
    // Dropped when VVDev cannot be read.
    return ReadUInt(m, "VVDev", device) ? std::make_shared<VirtualVideoDeviceMsg>(device) : nullptr;
}

// Each ParamItem child becomes one camera, in document order. A message with no ParamItem gives an
// empty list, not a dropped message.
Ptr ReadCameraParams(const TiXmlElement* m) {
    std::vector<RemotePTZCameraParam> cameras;
    for (const TiXmlElement* p = m->FirstChildElement("ParamItem"); p;
         p = p->NextSiblingElement("ParamItem")) {
        cameras.push_back(ReadPTZCamera(p));
    }
    return std::make_shared<CameraParamsMsg>(std::move(cameras));
}

// The single camera's fields sit directly in msg, because WriteSetCameraParam writes them without
// a ParamItem wrapper.
Ptr ReadSetCameraParam(const TiXmlElement* m) {
    return std::make_shared<SetCameraParamMsg>(ReadPTZCamera(m));
}

// Appends, in order, the "val" attribute of each child called name, skipping children for which
// XmlGetAttrWString fails. out is appended to, never cleared.
void ReadNonEmpty(const TiXmlElement* parent, const char* name, std::vector<WString>& out) {
    for (const TiXmlElement* e = parent->FirstChildElement(name); e;
         e = e->NextSiblingElement(name)) {
        WString value;
        if (WBASELIB::XmlGetAttrWString(e, "val", value)) {
            out.push_back(std::move(value));
        }
    }
}

// Device names are read first, then the shared audio body from the same element. Neither step can
// reject the message.
Ptr ReadAudioDevices(const TiXmlElement* m) {
    RemoteAudioParam p;
    ReadNonEmpty(m, "PlayDevice", p.PlayDevices);
    ReadNonEmpty(m, "CapDevice", p.CapDevices);
    p.Param = ReadAudioParamBody(m);
    return std::make_shared<AudioDevicesMsg>(std::move(p));
}

Ptr ReadVideoParams(const TiXmlElement* m) {
    RemoteVideoParam p;
    ReadInt(m, "MaxVideoWidth", p.MaxVideoWidth);
    ReadInt(m, "MaxVideoHeight", p.MaxVideoHeight);
    ReadInt(m, "MaxQulity", p.MaxQulity);
    ReadInt(m, "MaxBitRate", p.MaxBitRate);
    ReadInt(m, "MaxFrameRate", p.MaxFrameRate);
    ReadInt(m, "IndexCur", p.IndexCur);
    ReadInt(m, "EnableQos", p.EnableQos);
    // The top-level limits above never reject the message. The device list is built from the
    // paramitem children.
    for (const TiXmlElement* item = m->FirstChildElement("paramitem"); item;
         item = item->NextSiblingElement("paramitem")) {
        RemoteVideoDevice device;
        device.CapDevice = WText(item, "CapDevice");
        // A paramitem without CapDevice text is skipped entirely, so Devices can hold fewer
        // entries than the message has paramitem children.
        if (device.CapDevice.empty()) {
            continue;
        }
        // The input list is optional. Without it the device has no inputs.
        if (const TiXmlElement* inputs = item->FirstChildElement("VideoInputList")) {
            ReadNonEmpty(inputs, "Input", device.Inputs);
        }
        device.Config = ReadVideoConfigBody(item);
        p.Devices.push_back(std::move(device));
    }
    return std::make_shared<VideoParamsMsg>(std::move(p));
}

Ptr ReadStartRollCall(const TiXmlElement* m) {
    Guid id;
    // The GUID is required. Duration falls back to 0.
    if (!ReadGuid(m, "GUID", id)) {
        return nullptr;
    }
    return std::make_shared<StartRollCallMsg>(id, UIntOr(m, "Duration", 0));
}

// Shared by the stop-roll-call and roll-call-answer ids, whose body is only the GUID. The message
// is dropped when the GUID is missing.
Ptr ReadRollCall(const TiXmlElement* m) {
    Guid id;
    return ReadGuid(m, "GUID", id) ? std::make_shared<RollCallMsg>(id) : nullptr;
}

Ptr ReadManualRollCall(const TiXmlElement* m) {
    Guid id;
    if (!ReadGuid(m, "GUID", id)) {
        return nullptr;
    }
    // Type falls back to 0 when absent.
    return std::make_shared<ManualRollCallMsg>(id, IntOr(m, "Type", 0));
}

Ptr ReadSetAudioParam(const TiXmlElement* m) {
    return std::make_shared<SetAudioParamMsg>(ReadAudioParamBody(m));
}

Ptr ReadVoteMsg(const TiXmlElement* m) {
    return std::make_shared<VoteMsg>(ReadVote(m));
}

// Shared by the stop-vote and close-vote ids. The message is dropped when ID is missing.
Ptr ReadVoteId(const TiXmlElement* m) {
    uint32_t id = 0;
    return ReadUInt(m, "ID", id) ? std::make_shared<VoteIdMsg>(id) : nullptr;
}

// This reader never drops the message. ID and Giveup fall back to 0, each Ret becomes one answer
// even without Item, and Sel children without a readable val are skipped.
Ptr ReadVoteAnswer(const TiXmlElement* m) {
    std::vector<VoteItemResult> answers;
    for (const TiXmlElement* r = m->FirstChildElement("Ret"); r; r = r->NextSiblingElement("Ret")) {
        VoteItemResult answer;
        ReadInt(r, "Item", answer.Item);
        for (const TiXmlElement* s = r->FirstChildElement("Sel"); s;
             s = s->NextSiblingElement("Sel")) {
            int32_t option = 0;
            if (ReadIntAttr(s, "val", option)) {
                answer.Sels.push_back(option);
            }
        }
        answers.push_back(std::move(answer));
    }
    return std::make_shared<VoteAnswerMsg>(UIntOr(m, "ID", 0), IntOr(m, "Giveup", 0),
                                           std::move(answers));
}

using BodyReader = Ptr (*)(const TiXmlElement*);

// Pairs a message id with the reader that parses its body.
struct BodyEntry {
    int32_t id;
    BodyReader read;
};

// Ids that have a body reader. The query ids, WaterMarkQuery and WaterMarkAnswer are absent, so
// Read passes those messages on with no body.
constexpr BodyEntry kBodies[] = {
    {ScreenShareControl, ReadScreenShareControl},
    {CameraControl, ReadCameraControl},
    {SetVideoParam, ReadSetVideoParam},
    {FileRecvState, ReadFileRecvState},
    {VirtualVideoDevice, ReadVirtualVideoDevice},
    {CameraParams, ReadCameraParams},
    {SetCameraParam, ReadSetCameraParam},
    {AudioDevices, ReadAudioDevices},
    {VideoParams, ReadVideoParams},
    {StartRollCall, ReadStartRollCall},
    {StopRollCall, ReadRollCall},
    {RollCallAnswer, ReadRollCall},
    {ManualRollCall, ReadManualRollCall},
    {SetAudioParam, ReadSetAudioParam},
    {StartVote, ReadVoteMsg},
    {StopVote, ReadVoteId},
    {CloseVote, ReadVoteId},
    {VoteResult, ReadVoteMsg},
    {VoteAnswer, ReadVoteAnswer},
};

// Linear search over the 19 entries that answers the first match. Ids without a reader give null,
// which Read treats as a message with no body rather than an error.
BodyReader FindBody(int32_t id) {
    for (const BodyEntry& entry : kBodies) {
        if (entry.id == id) {
            return entry.read;
        }
    }
    return nullptr;
}

// Addresses the message to one user, while WrapList addresses it to a list. Both return the "msg"
// element the body goes into.
TiXmlElement* Wrap(TiXmlElement* cmd, uint32_t source, uint32_t to, Id id) {
    return WriteWrapper(cmd, source, Destination::One(to), id);
}

TiXmlElement* WrapList(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to, Id id) {
    return WriteWrapper(cmd, source, Destination::List(to), id);
}

}  // namespace

// Writes the fourteen audio fields as siblings inside msg. ReadAudioParamBody reads the same
// names, so the two must stay in step.
void WriteAudioParamBody(TiXmlElement* msg, const AudioParam& p) {
    XmlAddInt(msg, "CapDevId", p.CapDevId);
    XmlAddInt(msg, "PlayDevId", p.PlayDevId);
    XmlAddInt(msg, "CapInput", p.CapInput);
    XmlAddInt(msg, "CapVolume", p.CapVolume);
    XmlAddInt(msg, "PlayVolume", p.PlayVolume);
    XmlAddInt(msg, "CapVolumeAutoAdjust", p.CapVolumeAutoAdjust);
    XmlAddInt(msg, "EncoderID", p.EncoderID);
    XmlAddInt(msg, "AEC", p.AEC);
    XmlAddInt(msg, "ANS", p.ANS);
    XmlAddInt(msg, "FEC", p.FEC);
    XmlAddInt(msg, "AGC", p.AGC);
    XmlAddInt(msg, "VAD", p.VAD);
    XmlAddInt(msg, "AutoAdjust", p.AutoAdjust);
    XmlAddInt(msg, "AudioEngine", p.AudioEngine);
}

// Every field falls back to 0 when absent except AudioEngine, which falls back to 1. No missing
// field makes the read fail.
AudioParam ReadAudioParamBody(const TiXmlElement* msg) {
    AudioParam p;
    p.CapDevId = IntOr(msg, "CapDevId", 0);
    p.PlayDevId = IntOr(msg, "PlayDevId", 0);
    p.CapInput = IntOr(msg, "CapInput", 0);
    p.CapVolume = IntOr(msg, "CapVolume", 0);
    p.PlayVolume = IntOr(msg, "PlayVolume", 0);
    p.CapVolumeAutoAdjust = IntOr(msg, "CapVolumeAutoAdjust", 0);
    p.EncoderID = IntOr(msg, "EncoderID", 0);
    p.AEC = IntOr(msg, "AEC", 0);
    p.ANS = IntOr(msg, "ANS", 0);
    p.FEC = IntOr(msg, "FEC", 0);
    p.AGC = IntOr(msg, "AGC", 0);
    p.VAD = IntOr(msg, "VAD", 0);
    p.AutoAdjust = IntOr(msg, "AutoAdjust", 0);
    p.AudioEngine = IntOr(msg, "AudioEngine", 1);
    return p;
}

// The element names, including Heigth and VideoStandand, must match the names ReadVideoConfigBody
// looks for. BeautyLevel is not written.
void WriteVideoConfigBody(TiXmlElement* msg, const VideoDeviceConfig& c) {
    XmlAddInt(msg, "EncoderID", c.EncoderID);
    XmlAddInt(msg, "EncoderMode", c.EncoderMode);
    XmlAddInt(msg, "FrameRate", c.FrameRate);
    XmlAddInt(msg, "VBRQuality", c.VBRQuality);
    XmlAddInt(msg, "Bitrate", c.Bitrate);
    XmlAddInt(msg, "KeyFrameInterval", c.KeyFrameInterval);
    XmlAddInt(msg, "CapDevId", c.CapDevId);
    XmlAddInt(msg, "Width", c.Width);
    XmlAddInt(msg, "Heigth", c.Height);
    XmlAddInt(msg, "VideoInput", c.VideoInput);
    XmlAddInt(msg, "VideoStandand", c.VideoStandard);
    XmlAddInt(msg, "Denoise", c.Denoise);
    XmlAddInt(msg, "VSlip", c.VSlip);
    XmlAddInt(msg, "HSlip", c.HSlip);
    XmlAddInt(msg, "ShowSysTime", c.ShowSysTime);
    XmlAddInt(msg, "ShowUserName", c.ShowUserName);
    XmlAddInt(msg, "DefCamera", c.DefCamera);
    XmlAddInt(msg, "VideoModal", c.VideoModal);
    // AutoAdjust is derived, not copied from c. VideoModal 3 writes 0, and any other value, for
    // example 2, writes 1.
    XmlAddInt(msg, "AutoAdjust", c.VideoModal == 3 ? 0 : 1);
}

// Absent fields fall back to 0, except HSlip and BeautyLevel, which fall back to -1, and
// VideoModal, which falls back to 3.
VideoDeviceConfig ReadVideoConfigBody(const TiXmlElement* msg) {
    VideoDeviceConfig c;
    c.EncoderID = IntOr(msg, "EncoderID", 0);
    c.EncoderMode = IntOr(msg, "EncoderMode", 0);
    c.FrameRate = IntOr(msg, "FrameRate", 0);
    c.VBRQuality = IntOr(msg, "VBRQuality", 0);
    c.Bitrate = IntOr(msg, "Bitrate", 0);
    c.KeyFrameInterval = IntOr(msg, "KeyFrameInterval", 0);
    c.CapDevId = IntOr(msg, "CapDevId", 0);
    c.Width = IntOr(msg, "Width", 0);
    c.Height = IntOr(msg, "Heigth", 0);
    c.VideoInput = IntOr(msg, "VideoInput", 0);
    c.VideoStandard = IntOr(msg, "VideoStandand", 0);
    c.Denoise = IntOr(msg, "Denoise", 0);
    c.VSlip = IntOr(msg, "VSlip", 0);
    c.HSlip = IntOr(msg, "HSlip", -1);
    c.ShowSysTime = IntOr(msg, "ShowSysTime", 0);
    c.ShowUserName = IntOr(msg, "ShowUserName", 0);
    c.DefCamera = IntOr(msg, "DefCamera", 0);
    c.VideoModal = IntOr(msg, "VideoModal", 3);
    c.BeautyLevel = IntOr(msg, "BeautyLevel", -1);
    // AutoAdjust is set to 1 here, and the AutoAdjust element is never read.
    c.AutoAdjust = 1;
    return c;
}

// Sets the command id and SrcUserID. It then writes either a DstUserList with one UserID per
// addressee or a single DstUserID, and finally appends the msg element carrying the id attribute.
// Bodies must go into the returned element, because Read parses bodies from msg.
TiXmlElement* WriteWrapper(TiXmlElement* cmd, uint32_t source, const Destination& to, int32_t id) {
    WBASELIB::XmlSetCmdId(cmd, kTransDataCommand);
    AddUInt(cmd, "SrcUserID", source);
    // An empty list still writes an empty DstUserList and no DstUserID, so Read gives such a
    // message kNoDestination.
    if (to.isList) {
        TiXmlElement* list = AddElement(cmd, "DstUserList");
        for (uint32_t user : to.users) {
            AddUInt(list, "UserID", user);
        }
    } else {
        AddUInt(cmd, "DstUserID", to.user);
    }
    TiXmlElement* msg = AddElement(cmd, "msg");
    msg->SetAttribute("id", id);
    return msg;
}

bool WriteScreenShareControl(TiXmlElement* cmd, uint32_t source, uint32_t to, uint8_t state) {
    XmlAddInt(Wrap(cmd, source, to, ScreenShareControl), "state", state);
    return Finish(cmd);
}

bool WriteCameraControl(TiXmlElement* cmd, uint32_t source, uint32_t to, uint8_t command,
                        uint8_t camera) {
    TiXmlElement* msg = Wrap(cmd, source, to, CameraControl);
    XmlAddInt(msg, "cmd", command);
    XmlAddInt(msg, "ID", camera);
    return Finish(cmd);
}

bool WriteSetVideoParam(TiXmlElement* cmd, uint32_t source, uint32_t to,
                        const RemoteConfigVideoParam& p) {
    TiXmlElement* msg = Wrap(cmd, source, to, SetVideoParam);
    XmlAddInt(msg, "EnableQos", p.EnableQos);
    WriteVideoConfigBody(msg, p.Config);
    return Finish(cmd);
}

bool WriteFileRecvState(TiXmlElement* cmd, uint32_t source, uint32_t to, const Guid& file,
                        uint8_t state) {
    TiXmlElement* msg = Wrap(cmd, source, to, FileRecvState);
    WBASELIB::XmlAddGuid(msg, "Guid", file);
    XmlAddInt(msg, "RecvState", state);
    return Finish(cmd);
}

bool WriteVirtualVideoDevice(TiXmlElement* cmd, uint32_t source, uint32_t to, uint32_t device) {
    AddUInt(Wrap(cmd, source, to, VirtualVideoDevice), "VVDev", device);
    return Finish(cmd);
}

// Writes only the wrapper and leaves msg empty. For the query ids kBodies has no reader, so the
// receiver gets a TransDataMsg without a body.
bool WriteQuery(TiXmlElement* cmd, uint32_t source, uint32_t to, Id id) {
    Wrap(cmd, source, to, id);
    return Finish(cmd);
}

bool WriteCameraParams(TiXmlElement* cmd, uint32_t source, uint32_t to,
                       const std::vector<RemotePTZCameraParam>& cameras) {
    TiXmlElement* msg = Wrap(cmd, source, to, CameraParams);
    for (const RemotePTZCameraParam& camera : cameras) {
        WritePTZCamera(AddElement(msg, "ParamItem"), camera);
    }
    return Finish(cmd);
}

bool WriteSetCameraParam(TiXmlElement* cmd, uint32_t source, uint32_t to,
                         const RemotePTZCameraParam& p) {
    WritePTZCamera(Wrap(cmd, source, to, SetCameraParam), p);
    return Finish(cmd);
}

bool WriteAudioDevices(TiXmlElement* cmd, uint32_t source, uint32_t to, const RemoteAudioParam& p) {
    TiXmlElement* msg = Wrap(cmd, source, to, AudioDevices);
    for (const WString& name : p.PlayDevices)
        XmlAddWText(msg, "PlayDevice", name);
    for (const WString& name : p.CapDevices)
        XmlAddWText(msg, "CapDevice", name);
    WriteAudioParamBody(msg, p.Param);
    return Finish(cmd);
}

bool WriteVideoParams(TiXmlElement* cmd, uint32_t source, uint32_t to, const RemoteVideoParam& p) {
    TiXmlElement* msg = Wrap(cmd, source, to, VideoParams);
    XmlAddInt(msg, "MaxVideoWidth", p.MaxVideoWidth);
    XmlAddInt(msg, "MaxVideoHeight", p.MaxVideoHeight);
    XmlAddInt(msg, "MaxQulity", p.MaxQulity);
    XmlAddInt(msg, "MaxBitRate", p.MaxBitRate);
    XmlAddInt(msg, "MaxFrameRate", p.MaxFrameRate);
    XmlAddInt(msg, "IndexCur", p.IndexCur);
    XmlAddInt(msg, "EnableQos", p.EnableQos);
    for (const RemoteVideoDevice& device : p.Devices) {
        // Each device becomes one paramitem. A device whose CapDevice is empty is still written
        // here, but ReadVideoParams skips such items.
        TiXmlElement* item = AddElement(msg, "paramitem");
        XmlAddWText(item, "CapDevice", device.CapDevice);
        // A VideoInputList is written even for a device with no inputs. The reader accepts it
        // either way.
        TiXmlElement* inputs = AddElement(item, "VideoInputList");
        for (const WString& input : device.Inputs)
            XmlAddWText(inputs, "Input", input);
        WriteVideoConfigBody(item, device.Config);
    }
    return Finish(cmd);
}

// The start, stop and manual roll-call messages go to a list of users. The roll-call answer goes
// back to one user.
bool WriteStartRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                        const Guid& rollCall, uint32_t duration) {
    TiXmlElement* msg = WrapList(cmd, source, to, StartRollCall);
    WBASELIB::XmlAddGuid(msg, "GUID", rollCall);
    AddUInt(msg, "Duration", duration);
    return Finish(cmd);
}

bool WriteStopRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                       const Guid& rollCall) {
    WBASELIB::XmlAddGuid(WrapList(cmd, source, to, StopRollCall), "GUID", rollCall);
    return Finish(cmd);
}

bool WriteRollCallAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to, const Guid& rollCall) {
    WBASELIB::XmlAddGuid(Wrap(cmd, source, to, RollCallAnswer), "GUID", rollCall);
    return Finish(cmd);
}

bool WriteManualRollCall(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                         const Guid& rollCall, ManualRollCallType type) {
    TiXmlElement* msg = WrapList(cmd, source, to, ManualRollCall);
    WBASELIB::XmlAddGuid(msg, "GUID", rollCall);
    XmlAddInt(msg, "Type", type);
    return Finish(cmd);
}

bool WriteSetAudioParam(TiXmlElement* cmd, uint32_t source, uint32_t to, const AudioParam& p) {
    WriteAudioParamBody(Wrap(cmd, source, to, SetAudioParam), p);
    return Finish(cmd);
}

bool WriteStartVote(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                    const VoteInfo& vote) {
    TiXmlElement* msg = WrapList(cmd, source, to, StartVote);
    WriteVoteHeader(msg, vote);
    // Start messages carry the vote's own Remem and no tallies. Passing false leaves out the
    // option counts.
    XmlAddInt(msg, "Remem", vote.Remem);
    WriteVoteItems(msg, vote, false);
    return Finish(cmd);
}

bool WriteStopVote(TiXmlElement* cmd, uint32_t source, uint32_t voteId) {
    // Sent as a single destination to user 0, not as a list. WriteCloseVote does the same.
    AddUInt(Wrap(cmd, source, 0, StopVote), "ID", voteId);
    return Finish(cmd);
}

bool WriteCloseVote(TiXmlElement* cmd, uint32_t source, uint32_t voteId) {
    AddUInt(Wrap(cmd, source, 0, CloseVote), "ID", voteId);
    return Finish(cmd);
}

bool WriteVoteResult(TiXmlElement* cmd, uint32_t source, const std::vector<uint32_t>& to,
                     const VoteInfo& vote) {
    TiXmlElement* msg = WrapList(cmd, source, to, VoteResult);
    WriteVoteHeader(msg, vote);
    // Results always carry Remem 0, whatever vote.Remem holds, followed by the tallies and the
    // per-option counts.
    XmlAddInt(msg, "Remem", 0);
    XmlAddInt(msg, "UserCount", vote.UserCount);
    XmlAddInt(msg, "Voted", vote.Voted);
    XmlAddInt(msg, "Giveup", vote.Giveup);
    WriteVoteItems(msg, vote, true);
    return Finish(cmd);
}

bool WriteVoteAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to, uint32_t voteId,
                     int32_t giveUp, const std::vector<VoteItemResult>& answers) {
    TiXmlElement* msg = Wrap(cmd, source, to, VoteAnswer);
    AddUInt(msg, "ID", voteId);
    XmlAddInt(msg, "Giveup", giveUp);
    // Each answer becomes a Ret element holding its Item and one Sel per chosen option.
    for (const VoteItemResult& answer : answers) {
        TiXmlElement* ret = AddElement(msg, "Ret");
        XmlAddInt(ret, "Item", answer.Item);
        for (int32_t option : answer.Sels)
            XmlAddInt(ret, "Sel", option);
    }
    return Finish(cmd);
}

bool WriteWaterMarkAnswer(TiXmlElement* cmd, uint32_t source, uint32_t to) {
    // The body repeats the sender's own id as UserID.
    AddUInt(Wrap(cmd, source, to, WaterMarkAnswer), "UserID", source);
    return Finish(cmd);
}

// Checks the wrapper, then dispatches on the message id. Example: SrcUserID 5, a DstUserList and
// msg id 6740 holding ID 9. There is no DstUserID, so destination becomes kNoDestination. FindBody
// gives ReadVoteId, and the result is a TransDataMsg carrying a VoteIdMsg of 9.
Ptr Read(const TiXmlElement* cmd) {
    uint32_t source = 0;
    const TiXmlElement* msg = cmd->FirstChildElement("msg");
    int32_t id = 0;
    // SrcUserID, the msg child and its integer id attribute are all required. Missing any one
    // drops the message.
    if (!ReadUInt(cmd, "SrcUserID", source) || !msg || !ReadIntAttr(msg, "id", id)) {
        return nullptr;
    }
    // List-addressed wrappers carry no DstUserID, so they get kNoDestination. The user list itself
    // is not read back.
    const uint32_t destination = UIntOr(cmd, "DstUserID", kNoDestination);
    KX_TRACE("MeetingServerProtocol::OnTransDataMsg MsgID:%d,dwSrcUserID:%d,dwDstUserID:%d.\n", id,
             static_cast<int>(source), static_cast<int>(destination));
    // Unused is dropped before any body lookup.
    if (id == Unused) {
        return nullptr;
    }
    Ptr body;
    // An id without a reader still produces a TransDataMsg with an empty body. A reader that
    // returns null drops the whole message.
    if (BodyReader read = FindBody(id)) {
        body = read(msg);
        if (!body) {
            return nullptr;
        }
    }
    return std::make_shared<TransDataMsg>(id, source, destination, std::move(body));
}

}  // namespace meetingcore::RelayedMessages
