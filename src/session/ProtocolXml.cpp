/*
 * Small helpers for building and reading protocol XML in which values sit in a "val" attribute of
 * named child elements. Writers add child elements and text. Readers look up the first child of a
 * name and report whether it existed, and the "Or" forms return a fallback instead. Secrets are
 * kept out of traces: a command is printed before its passwords are written into it, and the print
 * helpers mask named values on a copy, so the caller's element is left unchanged.
 */
#include "session/ProtocolXml.h"

#include <cstdlib>
#include <cstring>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "session/PrintXml.h"

namespace meetingcore::protoxml {

TiXmlElement* AddElement(TiXmlElement* parent, const char* name) {
    // In TinyXML, LinkEndChild takes ownership of the new element, so it is freed with its parent.
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

void AddUInt(TiXmlElement* parent, const char* name, uint32_t value) {
    // Values above INT_MAX become negative when cast to int.
    WBASELIB::XmlAddInt(parent, name, static_cast<int>(value));
}

void AddNarrow(TiXmlElement* parent, const char* name, const std::string& text) {
    WBASELIB::XmlAddText(parent, name, text.c_str());
}

std::string Utf8Cut(const WBASELIB::WString& text, std::size_t limit) {
    std::string utf8 = WBASELIB::ToUtf8(text);
    if (utf8.size() > limit) {
        std::size_t end = limit;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls on a character
        // start; for example, limit 4 on two ASCII bytes followed by a 3-byte character cuts to 2
        // bytes instead of splitting it.
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        utf8.resize(end);
    }
    return utf8;
}

void AddMaskedPassword(TiXmlElement* cmd, const char* name, std::size_t stars) {
    // The element holds only stars of the given count, so 3 gives "***".
    AddNarrow(cmd, name, std::string(stars, '*'));
}

bool FinishWithPassword(TiXmlElement* cmd, const char* name, const std::string& utf8) {
    return FinishWithSecrets(cmd, {{name, utf8}});
}

bool FinishWithSecrets(TiXmlElement* cmd, std::initializer_list<Secret> secrets) {
    // Printing first keeps the secrets out of the trace, because they are written into the command
    // only afterwards.
    PrintXml(cmd);
    for (const Secret& secret : secrets) {
        WBASELIB::XmlSetText(cmd, secret.name, secret.utf8.c_str());
    }
    // Always true; the results of XmlSetText are not checked.
    return true;
}

namespace {

// Replaces each named value of `element`'s children by as many stars; true when one was there.
bool Mask(TiXmlElement* element, std::initializer_list<const char*> names) {
    bool masked = false;
    for (const char* name : names) {
        // Only names with a val present are masked, and the length is kept, so a 5-character value
        // prints as five stars.
        if (const char* value = Val(element, name)) {
            WBASELIB::XmlSetText(element, name, std::string(std::strlen(value), '*').c_str());
            masked = true;
        }
    }
    return masked;
}

}  // namespace

void PrintMasked(const TiXmlElement* cmd, std::initializer_list<const char*> names) {
    if (!cmd || !WBASELIB::TraceEnabled()) {
        return;
    }
    // TinyXML copies deeply, so masking never changes the caller's element.
    TiXmlElement copy(*cmd);
    // If nothing was masked, the original is printed instead of the copy.
    PrintXml(Mask(&copy, names) ? &copy : cmd);
}

void PrintMaskedIn(const TiXmlElement* cmd, std::initializer_list<const char*> parents,
                   std::initializer_list<const char*> names) {
    if (!cmd || !WBASELIB::TraceEnabled()) {
        return;
    }
    TiXmlElement copy(*cmd);
    bool masked = false;
    for (const char* parent : parents) {
        // Only the first child with each parent name is masked, and missing parents are skipped.
        TiXmlElement* inner = copy.FirstChildElement(parent);
        // Mask comes before "|| masked" so that it runs for every parent, even after an earlier
        // one matched.
        masked = (inner && Mask(inner, names)) || masked;
    }
    PrintXml(masked ? &copy : cmd);
}

const char* Val(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    // A null parent, a missing child or a missing val attribute all give null.
    return child ? child->Attribute("val") : nullptr;
}

bool Has(const TiXmlElement* parent, const char* name) {
    return parent && parent->FirstChildElement(name) != nullptr;
}

bool ReadInt(const TiXmlElement* parent, const char* name, int32_t& out) {
    const char* text = Val(parent, name);
    if (!text) {
        return false;
    }
    // atoi gives 0 for text that is not a number, and the read still reports true.
    out = std::atoi(text);
    return true;
}

bool ReadUInt(const TiXmlElement* parent, const char* name, uint32_t& out) {
    int32_t value = 0;
    if (!ReadInt(parent, name, value)) {
        return false;
    }
    // Negative text wraps, so "-1" becomes 4294967295.
    out = static_cast<uint32_t>(value);
    return true;
}

bool ReadU8(const TiXmlElement* parent, const char* name, uint8_t& out) {
    int32_t value = 0;
    if (!ReadInt(parent, name, value)) {
        return false;
    }
    // Only the low byte is kept, so "300" gives 44.
    out = static_cast<uint8_t>(value & 0xFF);
    return true;
}

int32_t IntOr(const TiXmlElement* parent, const char* name, int32_t fallback) {
    // A missing value leaves the fallback untouched; otherwise it is overwritten with the value
    // read.
    ReadInt(parent, name, fallback);
    return fallback;
}

uint32_t UIntOr(const TiXmlElement* parent, const char* name, uint32_t fallback) {
    ReadUInt(parent, name, fallback);
    return fallback;
}

uint8_t U8Or(const TiXmlElement* parent, const char* name, uint8_t fallback) {
    ReadU8(parent, name, fallback);
    return fallback;
}

WBASELIB::WString WText(const TiXmlElement* parent, const char* name) {
    WBASELIB::WString out;
    WBASELIB::XmlGetWString(parent, name, out);
    return out;
}

WBASELIB::WString WTextUnlimited(const TiXmlElement* parent, const char* name) {
    const char* text = Val(parent, name);
    // Converted straight from the attribute rather than through XmlGetWString as in WText.
    return text ? WBASELIB::FromUtf8(text) : WBASELIB::WString();
}

std::string Narrow(const TiXmlElement* parent, const char* name) {
    std::string out;
    WBASELIB::XmlGetAnsiString(parent, name, out);
    return out;
}

bool ReadNarrow(const TiXmlElement* parent, const char* name, std::string& out) {
    // The presence check tells an absent value apart from an empty one, and out is left unchanged
    // when the value is absent.
    if (!Val(parent, name)) {
        return false;
    }
    WBASELIB::XmlGetAnsiString(parent, name, out);
    return true;
}

bool ReadGuid(const TiXmlElement* parent, const char* name, WBASELIB::Guid& out) {
    // Success is taken from XmlGetGuid returning non-null.
    return WBASELIB::XmlGetGuid(parent, name, &out) != nullptr;
}

bool ReadIntAttr(const TiXmlElement* element, const char* name, int32_t& out) {
    // Reads an attribute of the element itself, not a child's val.
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text) {
        return false;
    }
    out = std::atoi(text);
    return true;
}

}  // namespace meetingcore::protoxml
