#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>

// The helper's side of the XML commands: one element "cmd" per session frame, its number in the
// attribute "id", each field a child element whose value is its attribute "val".
namespace tandrel {

// A command as it arrived: its number and its element.
struct Command {
    uint16_t id = 0;
    std::unique_ptr<TiXmlElement> element;
};

// The command of one frame's text; none (with the reason in *error) for text that is not XML,
// an element that is not "cmd" or a missing or bad command number.
std::optional<Command> ParseCommand(std::string_view text, std::string* error);

// Field readers: none when the field is absent or its "val" is not a whole number.
std::optional<int> IntField(const TiXmlElement& parent, const char* name);
int IntField(const TiXmlElement& parent, const char* name, int fallback);
std::optional<std::string> TextField(const TiXmlElement& parent, const char* name);

// An answer being built: fields are added in order and the whole goes out as one text.
class Answer {
public:
    explicit Answer(uint16_t id);
    Answer& Int(const char* name, int64_t value);
    Answer& Text(const char* name, const std::string& text);
    std::string ToText() const;

private:
    TiXmlElement cmd_;
};

}  // namespace tandrel
