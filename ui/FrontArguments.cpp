/*
 * Turns the console's command line into FrontArguments. Split breaks one line into words,
 * honouring blanks, double quotes and backslashes; Parse walks the words and fills the fields, and
 * only after the last word does it check the options against each other. RoomNumber and
 * ValidServer refuse room numbers and ports that are not plain numbers in range.
 */
#include "FrontArguments.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "CommandNumber.h"

namespace uiframework {
namespace {

// "HOST", "HOST:PORT" with a port from 1 to 65535, or a link text ("tcp:...").
bool ValidServer(const std::string& server) {
    // The last colon separates the port; a "tcp:" prefix or no colon at all passes unchecked.
    const std::size_t colon = server.rfind(':');
    if (server.rfind("tcp:", 0) == 0 || colon == std::string::npos) {
        return true;
    }
    unsigned port = 0;
    const char* first = server.data() + colon + 1;
    const char* last = server.data() + server.size();
    const auto [end, failure] = std::from_chars(first, last, port);
    // colon > 0 refuses an empty host. Examples: "host:8080" passes; ":80", "host:", "host:80x"
    // and "host:70000" fail.
    return colon > 0 && failure == std::errc() && end == last && port >= 1 && port <= 65535;
}

}  // namespace

std::vector<std::string> FrontArguments::Split(const std::string& line) {
    std::vector<std::string> parts;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A backslash takes the next character as it is, even a quote or a blank; a backslash at
        // the very end is kept as an ordinary character.
        if (c == '\\' && i + 1 < line.size()) {
            current += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                parts.push_back(current);
                current.clear();
                inWord = false;
            }
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) {
        parts.push_back(current);
    }
    return parts;
}

std::optional<FrontArguments> FrontArguments::Parse(const std::vector<std::string>& arguments,
                                                    std::string& error) {
    FrontArguments parsed;
    // The options that take a text value, and where it goes.
    const std::pair<const char*, std::string FrontArguments::*> textOptions[] = {
        {"--server", &FrontArguments::server},
        {"--entrance", &FrontArguments::entrance},
        {"--user", &FrontArguments::user},
        {"--name", &FrontArguments::name},
        {"--room-password-file", &FrontArguments::roomPasswordFile},
        {"--password-file", &FrontArguments::passwordFile},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes the next argument as the value and skips past it; a missing or empty value sets
        // error. Example: "--user" as the last word, or followed by "", fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = option + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        const auto textOption =
            std::find_if(std::begin(textOptions), std::end(textOptions),
                         [&](const auto& entry) { return option == entry.first; });
        if (textOption != std::end(textOptions)) {
            // Writes through the pointer to member, so a repeated option keeps its last value.
            if (!value(parsed.*(textOption->second))) {
                return std::nullopt;
            }
        } else if (option == "--help" || option == "-h") {
            parsed.help = true;
        } else if (option == "--anonymous") {
            parsed.anonymous = true;
        } else if (option == "--room") {
            std::string text;
            if (!value(text)) {
                return std::nullopt;
            }
            const std::optional<uint32_t> room = RoomNumber(text);
            if (!room) {
                error = "--room needs a room number, not \"" + text + "\"";
                return std::nullopt;
            }
            parsed.room = *room;
        } else if (option == "--manual") {
            parsed.manual = true;
        } else if (option == "--rejoin-for") {
            std::string text;
            if (!value(text)) {
                return std::nullopt;
            }
            // 86400 is passed to CommandNumber as the bound, the top of the range the error text
            // names.
            const std::optional<uint32_t> seconds = CommandNumber(text, 86400);
            if (!seconds) {
                error = "--rejoin-for needs seconds from 0 to 86400, not \"" + text + "\"";
                return std::nullopt;
            }
            parsed.rejoinSeconds = *seconds;
        } else if (option.rfind("--password", 0) == 0 || option.rfind("--room-password", 0) == 0) {
            error = "passwords are not taken from the command line: use --password-file, "
                    "ORVANTA_PASSWORD or the prompt";
            return std::nullopt;
        } else {
            error = "unknown argument \"" + option + "\"";
            return std::nullopt;
        }
    }
    // --help returns before the checks below, so it succeeds whatever else is missing.
    if (parsed.help) {
        return parsed;
    }
    if (parsed.server.empty() && parsed.entrance.empty()) {
        error = "--server (or --entrance) is missing";
        return std::nullopt;
    }
    // A port that is not a number would leave the start-up to the product's default servers.
    for (const auto& [option, value] : {std::pair{"--server", &parsed.server},
                                        std::pair{"--entrance", &parsed.entrance}}) {
        if (!value->empty() && !ValidServer(*value)) {
            error = std::string(option) + " needs HOST:PORT with a port from 1 to 65535, not \"" +
                    *value + "\"";
            return std::nullopt;
        }
    }
    // True when both --user and --anonymous are given or neither is, so exactly one of them is
    // required.
    if (parsed.anonymous == !parsed.user.empty()) {
        error = "give either --user NAME or --anonymous --name NAME";
        return std::nullopt;
    }
    if (parsed.anonymous && parsed.name.empty()) {
        error = "--anonymous needs --name NAME";
        return std::nullopt;
    }
    // A room of 0 means no --room was accepted, since RoomNumber refuses 0.
    if (parsed.anonymous && parsed.room == 0) {
        error = "--anonymous needs --room ID";
        return std::nullopt;
    }
    return parsed;
}

const char* FrontArguments::Usage() {
    return "usage: orvanta --server HOST:PORT (--user NAME | --anonymous --name NAME) [--room ID]\n"
           "               [--password-file F] [--room-password-file F] [--manual]\n"
           "               [--entrance HOST:PORT] [--rejoin-for SECONDS]\n"
           "The account password comes from --password-file, from ORVANTA_PASSWORD, or from a\n"
           "prompt on the terminal; never from the command line. A meeting whose connection is lost\n"
           "is rejoined for --rejoin-for seconds (300; 0 never).";
}

std::optional<uint32_t> FrontArguments::RoomNumber(std::string_view text) {
    uint32_t room = 0;
    // from_chars takes no sign or leading blank and fails on values beyond uint32_t; end must
    // reach the end of text, and 0 is refused as well. Example: "12" gives 12, while "12a", "-1"
    // and "0" give none.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), room);
    if (failure != std::errc() || end != text.data() + text.size() || room == 0) {
        return std::nullopt;
    }
    return room;
}

}  // namespace uiframework
