/*
 * Reads and writes values in a command document built with TinyXML. Most values sit in a "val"
 * attribute of a named child element. Wide text crosses as UTF-8 through the TextConv buffer
 * conversions, so their size rules limit how long a value may be. Writers return 1 or 0; readers
 * return the raw UTF-8 text or null and fill an optional out value. XmlParseCmd refuses inputs
 * that would make the parser assert or read past the end, then accepts only a root named "cmd".
 */
#include "base/XmlUtil.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/TextConv.h"

namespace WBASELIB {
namespace {

// Read buffers of this size hold at most 1022 units, because the buffer conversions need strictly
// more units than the text plus terminator.
constexpr int kReadUnits = 1024;

TiXmlElement* AppendChild(TiXmlElement* parent, const char* name) {
    // LinkEndChild takes ownership of the new element, so the element is freed with the document.
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

const TiXmlElement* Child(const TiXmlElement* parent, const char* name) {
    return parent && name ? parent->FirstChildElement(name) : nullptr;
}

const char* ChildVal(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = Child(parent, name);
    // Null when there is no such child or the child has no "val".
    return child ? child->Attribute("val") : nullptr;
}

// Converts wide text to UTF-8 in a buffer of 3 x length + 2 bytes.
bool WideVal(const char16_t* text, std::vector<char>& utf8) {
    const std::size_t length = std::char_traits<char16_t>::length(text);
    // Each UTF-16 unit gives at most three UTF-8 bytes. One byte is added for the terminator and
    // one more because the conversion needs strictly more room: two units get 8 bytes, and the
    // worst case, 6 bytes plus terminator, still fits.
    utf8.assign(3 * length + 2, '\0');
    return WideToUtf8(text, utf8.data(), static_cast<int>(utf8.size())) != 0;
}

bool Utf8ToWideString(const char* utf8, WString& out) {
    char16_t buffer[kReadUnits];
    out.clear();
    if (utf8 && Utf8ToWide(utf8, buffer, kReadUnits)) {
        out.append(buffer);
    }
    // Answers false for an empty value as well as for a missing or too long one; a value over 1022
    // units leaves out empty.
    return !out.empty();
}

bool Utf8ToAnsiString(const char* utf8, std::string& out) {
    char buffer[kReadUnits];
    out.clear();
    if (utf8 && Utf8ToAnsi(utf8, buffer, kReadUnits)) {
        out.append(buffer);
    }
    return !out.empty();
}

}  // namespace

int XmlAddText(TiXmlElement* parent, const char* name, const char* text) {
    if (!parent || !name || !text) {
        return 0;
    }
    AppendChild(parent, name)->SetAttribute("val", text);
    return 1;
}

int XmlAddWText(TiXmlElement* parent, const char* name, const char16_t* text) {
    if (!parent || !name || !text) {
        return 0;
    }
    // The child is appended before the conversion: a failed conversion leaves it without "val".
    TiXmlElement* child = AppendChild(parent, name);
    std::vector<char> utf8;
    if (!WideVal(text, utf8)) {
        return 0;
    }
    child->SetAttribute("val", utf8.data());
    return 1;
}

int XmlAddWText(TiXmlElement* parent, const char* name, const WString& text) {
    return XmlAddWText(parent, name, text.c_str());
}

int XmlAddInt(TiXmlElement* parent, const char* name, int value) {
    if (!parent || !name) {
        return 0;
    }
    AppendChild(parent, name)->SetAttribute("val", value);
    return 1;
}

int XmlAddGuid(TiXmlElement* parent, const char* name, const Guid& value) {
    if (!parent || !name) {
        return 0;
    }
    AppendChild(parent, name)->SetAttribute("val", value.ToString().c_str());
    return 1;
}

int XmlSetText(TiXmlElement* parent, const char* name, const char* text) {
    if (!parent || !name || !text) {
        return 0;
    }
    // Only an existing child is set, the first one with that name; none is created.
    TiXmlElement* child = parent->FirstChildElement(name);
    if (!child) {
        return 0;
    }
    child->SetAttribute("val", text);
    return 1;
}

int XmlSetWText(TiXmlElement* parent, const char* name, const char16_t* text) {
    if (!parent || !name || !text) {
        return 0;
    }
    TiXmlElement* child = parent->FirstChildElement(name);
    std::vector<char> utf8;
    if (!child || !WideVal(text, utf8)) {
        return 0;
    }
    child->SetAttribute("val", utf8.data());
    return 1;
}

int XmlSetCmdId(TiXmlElement* element, unsigned number) {
    if (!element) {
        return 0;
    }
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345, 9029.
    element->SetAttribute("id", static_cast<int>(number & 0xFFFF));
    return 1;
}

int XmlSetVersion(TiXmlElement* element, const char* version) {
    if (!element || !version) {
        return 0;
    }
    element->SetAttribute("ver", version);
    return 1;
}

bool XmlParseCmd(TiXmlElement* element, const char* utf8, int length) {
    if (!element || !utf8 || length <= 0) {
        return false;
    }
    // The element parser reads up to a terminator, so a frame's text gets one, at its first zero
    // byte. TinyXML steps over a whole UTF-8 sequence at once, so a lead byte at the very end
    // makes it step past the terminator: a few more zero bytes keep it inside the buffer.
    constexpr std::size_t kTruncatedSequencePadding = 8;
    // The text ends at the first zero byte or after length bytes, whichever comes first.
    std::string text(utf8, strnlen(utf8, static_cast<std::size_t>(length)));
    text.append(kTruncatedSequencePadding, '\0');
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') {
        ++start;
    }
    // Leading whitespace is skipped; anything other than '<' after it is refused before TinyXML
    // sees it.
    if (*start != '<') {
        return false;
    }
    // An element name must follow at once. TinyXML asserts (and so aborts the process) when the
    // text ends right after the '<' of the root element, as in a frame holding only "<".
    const unsigned char first = static_cast<unsigned char>(start[1]);
    const bool nameStart =
        (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80;
    if (!nameStart) {
        return false;
    }
    const char* end = element->Parse(start + 0, nullptr, TIXML_ENCODING_UTF8);
    // True only when parsing succeeded and the root element is named "cmd".
    return end != nullptr && std::strcmp(element->Value(), "cmd") == 0;
}

const char* XmlGetCmdId(const TiXmlElement* element, uint16_t* id) {
    if (!element) {
        return nullptr;
    }
    const char* text = element->Attribute("id");
    // atoi and then truncation to 16 bits: "70000" gives 4464, and text that is not a number gives
    // 0.
    if (text && id) {
        *id = static_cast<uint16_t>(std::atoi(text));
    }
    return text;
}

const char* XmlGetVersion(const TiXmlElement* element) {
    return element ? element->Attribute("ver") : nullptr;
}

const char* XmlGetInt(const TiXmlElement* parent, const char* name, int* value) {
    const TiXmlElement* child = Child(parent, name);
    if (!child) {
        return nullptr;
    }
    const char* text = child->Attribute("val");
    // A child without "val" sets the value to 0 and returns null. A missing child also returns
    // null but leaves the value untouched.
    if (value) {
        *value = text ? std::atoi(text) : 0;
    }
    return text;
}

const char* XmlGetText(const TiXmlElement* parent, const char* name, char* buffer, int size) {
    const char* text = ChildVal(parent, name);
    // Without a buffer the text is only looked up.
    if (!text || !buffer) {
        return text;
    }
    const std::size_t length = std::strlen(text);
    // The text is copied as UTF-8, unconverted, and must fit with its terminator: size 4 takes
    // "abc". A longer text returns null and leaves the buffer untouched.
    if (size <= 0 || length >= static_cast<std::size_t>(size)) {
        return nullptr;
    }
    std::memcpy(buffer, text, length + 1);
    return text;
}

const char* XmlGetGuid(const TiXmlElement* parent, const char* name, Guid* value) {
    const char* text = ChildVal(parent, name);
    if (!text) {
        return nullptr;
    }
    // 64 units take an id of at most 62 units.
    char16_t wide[64];
    if (!Utf8ToWide(text, wide, 64)) {
        return nullptr;
    }
    // As the system's parser is used here, its verdict is not checked: a malformed id leaves
    // the out value as it was and the text is still answered.
    if (auto parsed = Guid::Parse(WStringView(wide)); parsed && value) {
        *value = *parsed;
    }
    return text;
}

bool XmlGetAnsiString(const TiXmlElement* parent, const char* name, std::string& out) {
    return Utf8ToAnsiString(ChildVal(parent, name), out);
}

bool XmlGetWString(const TiXmlElement* parent, const char* name, WString& out) {
    return Utf8ToWideString(ChildVal(parent, name), out);
}

bool XmlGetVersionString(const TiXmlElement* element, std::string& out) {
    return Utf8ToAnsiString(XmlGetVersion(element), out);
}

bool XmlGetAttrWString(const TiXmlElement* element, const char* attribute, WString& out) {
    out.clear();
    if (!element || !attribute) {
        return false;
    }
    return Utf8ToWideString(element->Attribute(attribute), out);
}

const char* XmlGetElemText(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = Child(parent, name);
    // An element with no children, such as <a/>, gives null; one whose first child is not text
    // gives an empty string.
    if (!child || !child->FirstChild()) {
        return nullptr;
    }
    const TiXmlText* text = child->FirstChild()->ToText();
    return text ? text->Value() : "";
}

const char* XmlGetElemInt(const TiXmlElement* parent, const char* name, int* value) {
    const char* text = XmlGetElemText(parent, name);
    if (text && value) {
        *value = std::atoi(text);
    }
    return text;
}

const char* XmlGetElemAnsi(const TiXmlElement* parent, const char* name, char* buffer, int size) {
    const char* text = XmlGetElemText(parent, name);
    // A missing buffer, or a value that does not fit under the conversion rule, gives null.
    if (!text || !Utf8ToAnsi(text, buffer, size)) {
        return nullptr;
    }
    return buffer;
}

const char16_t* XmlGetElemWText(const TiXmlElement* parent, const char* name, char16_t* buffer,
                                int units) {
    const char* text = XmlGetElemText(parent, name);
    if (!text || !Utf8ToWide(text, buffer, units)) {
        return nullptr;
    }
    return buffer;
}

std::string XmlToCompactString(const TiXmlElement& element) {
    TiXmlPrinter printer;
    // Stream printing writes no indentation or line breaks.
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

}  // namespace WBASELIB
