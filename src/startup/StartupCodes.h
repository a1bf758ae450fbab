#pragma once

namespace meetingcore {

// Results of the start-up operations (the entrance server's Connect shares them).
inline constexpr int LPE_NONE = 0;
inline constexpr int LPE_SERVER_PARAM = 1;      // no server known: no list and no link
inline constexpr int LPE_CREATE_SESSION = 2;    // the session manager refused the session
inline constexpr int LPE_USER_NAME = 3;         // account login without user name
inline constexpr int LPE_PASSWORD = 4;          // account login without password
inline constexpr int LPE_ROOM_ID = 5;           // anonymous join without room id
inline constexpr int LPE_NOT_LOGINED = 6;       // needs a logged-in user
inline constexpr int LPE_ROOM_NOT_ALLOCED = 7;  // needs a seat in a room
inline constexpr int LPE_BUSY = 8;              // a query or start-up is already under way
inline constexpr int LPE_NO_ACCOUNT = 9;        // the room list needs an account login
inline constexpr int LPE_CREATE_MEETING_SESSION = 10;
inline constexpr int LPE_LOGIN_MEETING_ROOM = 11;
inline constexpr int LPE_NOT_SUPPORTED = 12;  // not in a switched meeting

// Login states of the entrance server.
inline constexpr int LS_NONE = 0;
inline constexpr int LS_CONNECT_ENTRANCE = 1;
inline constexpr int LS_ENTRANCE_ERROR = 2;
inline constexpr int LS_QUERY_SERVER = 4;
inline constexpr int LS_SERVER_QUERIED = 5;

// Login states of the meeting start-up.
inline constexpr int LS_CONNECT_FRONT = 1;
inline constexpr int LS_FRONT_ERROR = 2;
inline constexpr int LS_FRONT_CONNECTED = 3;
inline constexpr int LS_LOGIN_USER = 4;
inline constexpr int LS_LOGIN_USER_FAILED = 5;
inline constexpr int LS_USER_LOGINED = 6;
inline constexpr int LS_LOGIN_ROOM = 7;
inline constexpr int LS_LOGIN_ROOM_FAILED = 8;
inline constexpr int LS_ROOM_ALLOCED = 9;
inline constexpr int LS_LOGIN_MEETING = 10;
inline constexpr int LS_MEETING_FAILED = 11;
inline constexpr int LS_MEETING_LOGINED = 12;
inline constexpr int LS_STARTUP_STEPS = 13;
inline constexpr int LS_STARTUP_DONE_WITH_FAILURES = 14;
inline constexpr int LS_STARTUP_DONE = 15;

}  // namespace meetingcore
