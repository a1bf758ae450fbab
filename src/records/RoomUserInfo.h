#pragma once

#include <cstdint>
#include <map>

#include "base/WString.h"

namespace meetingcore {

// A user's microphone.
struct AudioChannel {
    uint8_t ID = 0;
    uint8_t State = 0;    // 2 = broadcast
    uint8_t present = 0;  // an Audio element was received
    int32_t Operation = 0;
    WBASELIB::WString Name;
    // Media id -> the play source the audio component gave for receiving it (kept locally).
    std::map<uint8_t, uint32_t> PlaySources{};

    friend bool operator==(const AudioChannel&, const AudioChannel&) = default;
};

// One camera of a user.
struct VideoChannel {
    uint8_t ID = 0;
    uint8_t State = 0;      // 2 = open; 255 when a state message omits it
    uint8_t recvMark = 0;   // set by the video share action
    int32_t Operation = 0;  // 1 add, 2 update, 3 delete
    WBASELIB::WString Name;
    WBASELIB::WString Extra1;  // not sent by the server
    WBASELIB::WString Extra2;  // kept when the server's copy is merged in
    uint32_t RenderID = 0;     // the view it is received into; 0 = not received (kept locally)

    friend bool operator==(const VideoChannel&, const VideoChannel&) = default;
};

using VideoChannelMap = std::map<uint8_t, VideoChannel>;

struct PrivateTalkState {
    uint8_t State = 0;  // 2 = talking with DstUserID
    uint32_t OptUserID = 0;
    uint32_t DstUserID = 0;

    friend bool operator==(const PrivateTalkState&, const PrivateTalkState&) = default;
};

struct MediaShareInfo {
    uint8_t MediaShareState = 0;  // 0 = none
    uint8_t resumed = 0;          // went from 1 to 2
    uint8_t AudioShareID = 0;
    uint8_t VideoShareID = 0;

    friend bool operator==(const MediaShareInfo&, const MediaShareInfo&) = default;
};

struct AppShareState {
    uint8_t VNCState = 0;  // 2 = sharing
    uint8_t VNCAudioID = 0;

    friend bool operator==(const AppShareState&, const AppShareState&) = default;
};

struct PersonalInfo {
    uint8_t Sex = 0;
    WBASELIB::WString DisplayName;
    WBASELIB::WString Tel;
    WBASELIB::WString Mobile;
    WBASELIB::WString EMail;
    int32_t SeatList = 1000;

    friend bool operator==(const PersonalInfo&, const PersonalInfo&) = default;
};

// One participant of a meeting.
struct RoomUserInfo {
    uint8_t UserType = 0;
    uint8_t UserLevel = 0;
    uint8_t offline = 0;
    uint32_t UserID = 0;
    uint32_t SrcUserID = 0;  // who made the last state change
    int32_t BuyServer = 0;
    int32_t TerminalType = 1;  // modulo 10 equal to 6: a terminal user
    int32_t LanCode = 0;
    WBASELIB::WString Language;
    WBASELIB::WString Name;
    WBASELIB::WString Role;
    WBASELIB::WString UserIP;
    WBASELIB::WString DeptID;
    WBASELIB::WString UserNodeID;
    uint8_t DataState = 0;
    uint8_t DataSharerState = 0;
    uint8_t CallRight = 0;
    uint8_t AudioOutMute = 0;
    uint8_t GroupState = 0;
    uint8_t SuperManager = 0;
    uint8_t ManagerState = 0;
    PrivateTalkState PrivateTalk;
    MediaShareInfo MediaShare;
    AppShareState AppShare;
    PersonalInfo Info;
    AudioChannel Audio;
    VideoChannelMap Video;
    int32_t DefVideoDevID = -1;
    int32_t PublishedLanCode = 0;  // sent with user-state bit 0x4000

    bool IsTerminal() const { return TerminalType % 10 == 6; }

    friend bool operator==(const RoomUserInfo&, const RoomUserInfo&) = default;
};

}  // namespace meetingcore
