#pragma once

#include <cstdint>

namespace meetingcore {

// Which parts of a RoomUserInfo a user-state request carries or a notification reports.
namespace UserStateFlag {
inline constexpr uint32_t DataState = 0x0001;
inline constexpr uint32_t VNCState = 0x0002;
inline constexpr uint32_t VNCAudioID = 0x0004;
inline constexpr uint32_t MediaShare = 0x0008;
inline constexpr uint32_t AudioOutMute = 0x0010;
inline constexpr uint32_t PrivateTalk = 0x0020;
inline constexpr uint32_t Audio = 0x0040;
inline constexpr uint32_t Video = 0x0080;
inline constexpr uint32_t ManagerState = 0x0100;
inline constexpr uint32_t GroupState = 0x0200;
inline constexpr uint32_t Info = 0x0400;
inline constexpr uint32_t AudioDevice = 0x0800;  // notification only
inline constexpr uint32_t VideoDevice = 0x1000;  // notification only
inline constexpr uint32_t DataSharerState = 0x2000;
inline constexpr uint32_t LanCode = 0x4000;
}  // namespace UserStateFlag

// Which RoomInfo fields a room-state request or notification names.
namespace RoomInfoFlag {
inline constexpr uint32_t Lock = 0x001;
inline constexpr uint32_t Mode = 0x002;
inline constexpr uint32_t EnableChatMsgCheck = 0x004;
inline constexpr uint32_t EnableSendFile = 0x008;
inline constexpr uint32_t EnableKeepVideo = 0x010;
inline constexpr uint32_t EnableVoiceMotivation = 0x020;
inline constexpr uint32_t H323VideoMode = 0x040;
inline constexpr uint32_t InviteCodes = 0x080;            // notification only
inline constexpr uint32_t EnableMultiDataSharer = 0x200;  // notification only
inline constexpr uint32_t EnableAssistUser = 0x400;
inline constexpr uint32_t ServerRecordStatus = 0x800;
}  // namespace RoomInfoFlag

}  // namespace meetingcore
