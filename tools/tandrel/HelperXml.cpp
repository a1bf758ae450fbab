/*
 * Turns one frame's text into a numbered command, reads fields from it, and builds answers the
 * same way round. ParseCommand checks the whole text before anything is read, and the command it
 * returns owns a copy of the root element, so field readers can run on it after the parsed
 * document is gone. Answers collect their fields in a "cmd" element and leave as one compact text.
 */
#include "HelperXml.h"

#include <charconv>
#include <cstring>

#include "base/XmlUtil.h"

namespace tandrel {

std::optional<Command> ParseCommand(std::string_view text, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Command> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    TiXmlDocument document;
    // The parser takes a NUL-terminated string, which a string_view need not be.
    const std::string copy(text);
    document.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error())
        return fail("the text is not XML");
    const TiXmlElement* root = document.RootElement();
    if (!root || std::strcmp(root->Value(), "cmd") != 0)
        return fail("the element is not \"cmd\"");
    const char* number = root->Attribute("id");
    unsigned id = 0;
    if (!number)
        return fail("the command has no number");
    const auto [end, code] = std::from_chars(number, number + std::strlen(number), id);
    // The whole attribute must be the number: "12a" stops early and fails, "65536" is out of
    // range, and from_chars refuses "-1" for an unsigned.
    if (code != std::errc{} || *end != '\0' || id > 0xFFFF)
        return fail("the command's number is not a 16-bit number");
    Command command;
    command.id = static_cast<uint16_t>(id);
    // The document is destroyed on return, so the root is cloned and the command owns the clone.
    command.element.reset(root->Clone()->ToElement());
    return command;
}

std::optional<int> IntField(const TiXmlElement& parent, const char* name) {
    const TiXmlElement* field = parent.FirstChildElement(name);
    const char* val = field ? field->Attribute("val") : nullptr;
    if (!val)
        return std::nullopt;
    int value = 0;
    const char* last = val + std::strlen(val);
    const auto [end, code] = std::from_chars(val, last, value);
    // An out-of-range value, a leading space or trailing text each fail, so " 5", "5x" and
    // "99999999999" give none and the caller's fallback applies.
    if (code != std::errc{} || end != last || end == val)
        return std::nullopt;
    return value;
}

int IntField(const TiXmlElement& parent, const char* name, int fallback) {
    return IntField(parent, name).value_or(fallback);
}

std::optional<std::string> TextField(const TiXmlElement& parent, const char* name) {
    const TiXmlElement* field = parent.FirstChildElement(name);
    const char* val = field ? field->Attribute("val") : nullptr;
    if (!val)
        return std::nullopt;
    return std::string(val);
}

Answer::Answer(uint16_t id) : cmd_("cmd") {
    WBASELIB::XmlSetCmdId(&cmd_, id);
}

Answer& Answer::Int(const char* name, int64_t value) {
    WBASELIB::XmlAddText(&cmd_, name, std::to_string(value).c_str());
    return *this;
}

Answer& Answer::Text(const char* name, const std::string& text) {
    WBASELIB::XmlAddText(&cmd_, name, text.c_str());
    return *this;
}

std::string Answer::ToText() const {
    return WBASELIB::XmlToCompactString(cmd_);
}

}  // namespace tandrel
