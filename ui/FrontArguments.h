#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uiframework {

// What the front frame reads from the command line:
//   --server LINK (--user NAME | --anonymous --name NAME) [--room ID]
//   [--room-password-file F] [--password-file F] [--manual] [--entrance LINK]
//   [--rejoin-for SECONDS]
// Passwords are never taken from the command line itself: an option that tries (--password,
// --room-password) is refused.
struct FrontArguments {
    std::string server;    // "HOST:PORT" or a link text "tcp:HOST:PORT;..."
    std::string entrance;  // asked for the servers first when given
    std::string user;
    bool anonymous = false;
    std::string name;
    uint32_t room = 0;
    std::string roomPasswordFile;
    std::string passwordFile;
    bool manual = false;
    // How long the client keeps trying to rejoin a meeting whose connection was lost; 0 never.
    uint32_t rejoinSeconds = 300;
    bool help = false;

    // Splits one command line at blanks; double quotes group, a backslash escapes the next
    // character.
    static std::vector<std::string> Split(const std::string& line);
    // The arguments, or none with the reason in `error`.
    static std::optional<FrontArguments> Parse(const std::vector<std::string>& arguments,
                                               std::string& error);
    static const char* Usage();
    // A room number: whole decimal digits, not 0. None otherwise.
    static std::optional<uint32_t> RoomNumber(std::string_view text);
};

}  // namespace uiframework
