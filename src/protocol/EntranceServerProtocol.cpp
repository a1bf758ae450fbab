/*
 * Writes the entrance query and reads its answer into an EntranceAnswerMsg. The answer carries
 * three wide texts and a HostResolve. Its host is the configuration-centre address with everything
 * up to the first "//" removed, plus one resolve entry per usable ConfigCenterResolve value.
 */
#include "protocol/EntranceServerProtocol.h"

#include <cstdlib>

#include "base/TextConv.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"
#include "session/PrintXml.h"

namespace meetingcore::EntranceServerProtocol {
namespace {

// "key:address,address,...": key 0, no ':' or nothing after it add nothing. Empty pieces
// between commas stay in the list.
void AddResolve(const std::string& value, HostResolve& resolve) {
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const int key = std::atoi(value.substr(0, colon).c_str());
    const std::string rest = value.substr(colon + 1);
    if (key == 0 || rest.empty()) {
        return;
    }
    std::vector<std::string> addresses;
    std::size_t start = 0;
    for (;;) {
        // When no comma remains, comma is npos and substr takes the rest of the text: "7:a,,b"
        // yields key 7 with "a", "" and "b".
        const std::size_t comma = rest.find(',', start);
        addresses.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    resolve.Resolve.emplace_back(key, std::move(addresses));
}

}  // namespace

bool WriteQuery(TiXmlElement* cmd, int32_t terminalType, const WBASELIB::WString& clientVersion,
                const WBASELIB::WString& deviceId) {
    WBASELIB::XmlSetCmdId(cmd, kQuery);
    WBASELIB::XmlSetVersion(cmd, "1.0");
    WBASELIB::XmlAddInt(cmd, "TerminalType", terminalType);
    WBASELIB::XmlAddWText(cmd, "ClientVersion", clientVersion);
    WBASELIB::XmlAddWText(cmd, "DeviceID", deviceId);
    PrintXml(cmd);
    return true;
}

std::shared_ptr<SessionMsg> ReadAnswer(const TiXmlElement* cmd) {
    auto msg = std::make_shared<EntranceAnswerMsg>();
    msg->Get<0>() = protoxml::WText(cmd, "PlatformType");
    msg->Get<1>() = protoxml::WText(cmd, "Version");
    msg->Get<2>() = protoxml::WText(cmd, "ConfigCenterAddr");
    HostResolve& resolve = msg->Get<3>();
    resolve.Host = protoxml::Narrow(cmd, "ConfigCenterAddr");
    if (const std::size_t slashes = resolve.Host.find("//"); slashes != std::string::npos) {
        resolve.Host.erase(0, slashes + 2);
    }
    for (const TiXmlElement* e = cmd->FirstChildElement("ConfigCenterResolve"); e;
         e = e->NextSiblingElement("ConfigCenterResolve")) {
        const char* val = e->Attribute("val");
        // The first ConfigCenterResolve without a val attribute ends the scan, so later elements
        // are not read even if they carry one.
        if (!val) {
            break;
        }
        AddResolve(WBASELIB::ToAnsi(WBASELIB::FromUtf8(val)), resolve);
    }
    return msg;
}

}  // namespace meetingcore::EntranceServerProtocol
