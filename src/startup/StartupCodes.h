#pragma once

namespace meetingcore {

// Results of the start-up operations (the entrance server's Connect shares them).
inline constexpr int LPE_NONE = 0;
inline constexpr int LPE_SERVER_PARAM = 1;    // no server known: no list and no link
inline constexpr int LPE_CREATE_SESSION = 2;  // the session manager refused the session
inline constexpr int LPE_BUSY = 8;            // a query is already under way

// Login states of the entrance server.
inline constexpr int LS_NONE = 0;
inline constexpr int LS_CONNECT_ENTRANCE = 1;
inline constexpr int LS_ENTRANCE_ERROR = 2;
inline constexpr int LS_QUERY_SERVER = 4;
inline constexpr int LS_SERVER_QUERIED = 5;

}  // namespace meetingcore
