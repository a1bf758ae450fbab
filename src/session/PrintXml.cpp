/*
 * Traces an XML element as compact text, skipping the conversion when tracing is off, the call is
 * disabled or the element is null.
 */
#include "session/PrintXml.h"

#include <string>

#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace meetingcore {

void PrintXml(const TiXmlElement* element, bool enabled) {
    if (!enabled || !element || !WBASELIB::TraceEnabled()) {
        return;
    }
    const std::string text = WBASELIB::XmlToCompactString(*element);
    if (!text.empty()) {
        KX_TRACE("PrintXml:%s.\n", text.c_str());
    }
}

}  // namespace meetingcore
