#pragma once

#include <memory>

#include <tinyxml.h>

#include "base/WString.h"
#include "session/SessionMsg.h"
#include "records/HostResolve.h"

// The entrance server's query (1000) and answer (1100).
namespace meetingcore::EntranceServerProtocol {

inline constexpr uint16_t kQuery = 1000;
inline constexpr uint16_t kAnswer = 1100;

// 1100: (platform type, version, configuration-centre address, its resolved host).
using EntranceAnswerMsg =
    SessionMsgMultiData<WBASELIB::WString, WBASELIB::WString, WBASELIB::WString, HostResolve>;

// Fills the query, traces it and answers true.
bool WriteQuery(TiXmlElement* cmd, int32_t terminalType, const WBASELIB::WString& clientVersion,
                const WBASELIB::WString& deviceId);

// Reads the answer; always a message.
std::shared_ptr<SessionMsg> ReadAnswer(const TiXmlElement* cmd);

}  // namespace meetingcore::EntranceServerProtocol
