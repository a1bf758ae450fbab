#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <tinyxml.h>

#include "base/Guid.h"
#include "base/WString.h"

// Small field helpers that the meeting-server writers and readers share, on top of the base
// XML helpers: element children, unsigned and byte fields, fields with defaults.
namespace meetingcore::protoxml {

// Appends an empty child element and answers it.
TiXmlElement* AddElement(TiXmlElement* parent, const char* name);
// Unsigned values travel as the signed 32-bit integer of the same bits.
void AddUInt(TiXmlElement* parent, const char* name, uint32_t value);
void AddNarrow(TiXmlElement* parent, const char* name, const std::string& text);

// UTF-8 text cut to at most `limit` bytes without splitting a character.
std::string Utf8Cut(const WBASELIB::WString& text, std::size_t limit);

// A password field is traced masked and sent in clear: AddMaskedPassword writes `stars`
// asterisks, FinishWithPassword traces the request ("PrintXml:...") and then puts the real
// UTF-8 value in.
void AddMaskedPassword(TiXmlElement* cmd, const char* name, std::size_t stars);
bool FinishWithPassword(TiXmlElement* cmd, const char* name, const std::string& utf8);
// The same for several secrets (passwords, tokens) of one request, each already written masked.
struct Secret {
    const char* name;
    std::string utf8;
};
bool FinishWithSecrets(TiXmlElement* cmd, std::initializer_list<Secret> secrets);
// Traces a received message ("PrintXml:...") with the named fields' values masked, one asterisk
// per byte; the message itself is left as it is.
void PrintMasked(const TiXmlElement* cmd, std::initializer_list<const char*> names);
// The same for values of the child elements `parents` (e.g. servers' credentials).
void PrintMaskedIn(const TiXmlElement* cmd, std::initializer_list<const char*> parents,
                   std::initializer_list<const char*> names);

// The "val" text of the first child of that name; null when the child or its "val" is absent.
const char* Val(const TiXmlElement* parent, const char* name);
bool Has(const TiXmlElement* parent, const char* name);

// Reads an integer field; false (and `out` untouched) when absent.
bool ReadInt(const TiXmlElement* parent, const char* name, int32_t& out);
bool ReadUInt(const TiXmlElement* parent, const char* name, uint32_t& out);
bool ReadU8(const TiXmlElement* parent, const char* name, uint8_t& out);

int32_t IntOr(const TiXmlElement* parent, const char* name, int32_t fallback);
uint32_t UIntOr(const TiXmlElement* parent, const char* name, uint32_t fallback);
uint8_t U8Or(const TiXmlElement* parent, const char* name, uint8_t fallback);

// Wide text of a field (UTF-8 in the message), at most 1023 characters; empty when absent.
WBASELIB::WString WText(const TiXmlElement* parent, const char* name);
// Wide text of a field without a length limit.
WBASELIB::WString WTextUnlimited(const TiXmlElement* parent, const char* name);
// Narrow text (the ANSI code page) of a field, at most 1023 bytes; empty when absent.
std::string Narrow(const TiXmlElement* parent, const char* name);
bool ReadNarrow(const TiXmlElement* parent, const char* name, std::string& out);
bool ReadGuid(const TiXmlElement* parent, const char* name, WBASELIB::Guid& out);

// An attribute read as a decimal integer.
bool ReadIntAttr(const TiXmlElement* element, const char* name, int32_t& out);

}  // namespace meetingcore::protoxml
