#include "records/ServerParam.h"

#include <string>

#include "base/TextConv.h"

namespace meetingcore {
namespace {

constexpr std::size_t kPieceUnits = 127;

}  // namespace

bool BuildServerLink(ServerParam& param) {
    if (!param.Link.empty()) {
        return true;
    }
    WBASELIB::WString link;
    for (const ServerEntry& entry : param.Servers) {
        if (entry.Addr.empty()) {
            continue;
        }
        // A server that names its address as link pieces already ("tcp:HOST:PORT;", as the
        // meeting server does for the services behind it) is taken as it stands.
        WBASELIB::WString piece;
        if (entry.Addr.starts_with(u"tcp:")) {
            piece = entry.Addr.ends_with(u';') ? entry.Addr : entry.Addr + u";";
        } else {
            const int32_t port = entry.Port == 0 ? kDefaultServerPort : entry.Port;
            piece = u"tcp:" + entry.Addr + u":" + WBASELIB::FromUtf8(std::to_string(port)) + u";";
        }
        piece.resize(std::min(piece.size(), kPieceUnits));
        link += piece;
    }
    param.Link = std::move(link);
    return !param.Link.empty();
}

}  // namespace meetingcore
