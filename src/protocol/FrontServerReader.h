#pragma once

#include <memory>

#include <tinyxml.h>

#include "protocol/FrontServerMessages.h"

// Readers of the front server's answers. Each takes the parsed "cmd" element and answers the
// typed message, or none when the answer lacks what it needs (it is then dropped). A missing
// Result reads as -1; the other fields are read only when Result is 0.
namespace meetingcore::FrontServerReader {

std::shared_ptr<SessionMsg> ReadUserLogin(const TiXmlElement* cmd);  // 30001
std::shared_ptr<SessionMsg> ReadRoomList(const TiXmlElement* cmd);   // 30003
std::shared_ptr<SessionMsg> ReadRoomLogin(const TiXmlElement* cmd);  // 30005

// The reader of a command, or null for commands that are dropped.
using Reader = std::shared_ptr<SessionMsg> (*)(const TiXmlElement* cmd);
Reader Find(uint16_t command);

}  // namespace meetingcore::FrontServerReader
