#pragma once

#include <cstdint>
#include <string>

#include <tinyxml.h>

#include "base/Guid.h"
#include "base/WString.h"

// Field helpers shared by every XML message of the client: a message is an element "cmd" with
// the attributes "id" (command number) and "ver"; each field is a child element whose value is
// its attribute "val". Text in XML is UTF-8. Writers answer 1 or 0; readers answer none (null)
// when the field is absent. No helper touches a missing object.
namespace WBASELIB {

// Writers: a new child is appended after the parent's other children.
int XmlAddText(TiXmlElement* parent, const char* name, const char* text);
int XmlAddWText(TiXmlElement* parent, const char* name, const char16_t* text);
int XmlAddWText(TiXmlElement* parent, const char* name, const WString& text);
int XmlAddInt(TiXmlElement* parent, const char* name, int value);
int XmlAddGuid(TiXmlElement* parent, const char* name, const Guid& value);
int XmlSetText(TiXmlElement* parent, const char* name, const char* text);
int XmlSetWText(TiXmlElement* parent, const char* name, const char16_t* text);
int XmlSetCmdId(TiXmlElement* element, unsigned number);
int XmlSetVersion(TiXmlElement* element, const char* version);

// Readers of "val" attributes.
bool XmlParseCmd(TiXmlElement* element, const char* utf8, int length);
const char* XmlGetCmdId(const TiXmlElement* element, uint16_t* id);
const char* XmlGetVersion(const TiXmlElement* element);
const char* XmlGetInt(const TiXmlElement* parent, const char* name, int* value);
const char* XmlGetText(const TiXmlElement* parent, const char* name, char* buffer, int size);
const char* XmlGetGuid(const TiXmlElement* parent, const char* name, Guid* value);
bool XmlGetAnsiString(const TiXmlElement* parent, const char* name, std::string& out);
bool XmlGetWString(const TiXmlElement* parent, const char* name, WString& out);
bool XmlGetVersionString(const TiXmlElement* element, std::string& out);
bool XmlGetAttrWString(const TiXmlElement* element, const char* attribute, WString& out);

// Readers of element text, for the configuration files.
const char* XmlGetElemText(const TiXmlElement* parent, const char* name);
const char* XmlGetElemInt(const TiXmlElement* parent, const char* name, int* value);
const char* XmlGetElemAnsi(const TiXmlElement* parent, const char* name, char* buffer, int size);
const char16_t* XmlGetElemWText(const TiXmlElement* parent, const char* name, char16_t* buffer,
                                int units);

// The compact one-line text of an element, as messages travel and are traced.
std::string XmlToCompactString(const TiXmlElement& element);

}  // namespace WBASELIB
