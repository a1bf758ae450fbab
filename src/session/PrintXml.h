#pragma once

#include <tinyxml.h>

namespace meetingcore {

// Writes "PrintXml:<compact XML>.\n" when enabled and the element prints to some text.
void PrintXml(const TiXmlElement* element, bool enabled = true);

}  // namespace meetingcore
