#pragma once

// Result codes kxserver answers with; 0 is success everywhere.
namespace kxserver::result {

inline constexpr int kOk = 0;
inline constexpr int kBadAccount = 1;        // unknown account or wrong password
inline constexpr int kAnonymousRefused = 2;  // no anonymous joins here
inline constexpr int kNotLoggedIn = 3;       // front request before a login
inline constexpr int kRoomNotFound = 4;
inline constexpr int kWrongRoomPassword = 5;
inline constexpr int kNotAMember = 6;      // the account may not enter this room
inline constexpr int kBadToken = 7;        // meeting login without a valid seat
inline constexpr int kRefusedByChair = 8;  // a locked room's chair said no
inline constexpr int kRoomFull = 9;
inline constexpr int kNotAllowed = 10;  // the request needs the chair
inline constexpr int kWrongChairPassword = 11;
inline constexpr int kRightHeld = 12;  // another user holds the operate right
// The request would make a user's record more than the room keeps: too many video channels,
// terminal calls or rights, or an entry no message can carry.
inline constexpr int kOverLimit = 13;

}  // namespace kxserver::result
