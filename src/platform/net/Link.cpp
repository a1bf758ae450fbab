/*
 * Splits a link text into host and port pieces. ParseLink cuts the text at each ';' and hands
 * every piece to ParsePiece, keeping only the pieces that parse, in their order.
 */
#include "platform/net/Link.h"

#include <charconv>

namespace platform::net {
namespace {

bool ParsePiece(std::string_view piece, LinkPiece& out) {
    constexpr std::string_view kScheme = "tcp:";
    if (piece.substr(0, kScheme.size()) != kScheme) {
        return false;
    }
    piece.remove_prefix(kScheme.size());
    // The last colon separates the port, so colons inside an IPv6 host stay in the host; a colon
    // right after "tcp:" means an empty host.
    const std::size_t colon = piece.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    std::string_view host = piece.substr(0, colon);
    const std::string_view portText = piece.substr(colon + 1);
    // "[::1]" becomes "::1"; a host with only one bracket keeps it.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned port = 0;
    const char* end = portText.data() + portText.size();
    const auto [ptr, ec] = std::from_chars(portText.data(), end, port);
    // from_chars takes no sign or spaces, and ptr != end refuses trailing text, so "80x" and "+80"
    // fail, as do 0 and 65536.
    if (host.empty() || portText.empty() || ec != std::errc() || ptr != end || port == 0 ||
        port > 65535) {
        return false;
    }
    out.host = std::string(host);
    out.port = static_cast<uint16_t>(port);
    return true;
}

}  // namespace

std::vector<LinkPiece> ParseLink(std::string_view link) {
    std::vector<LinkPiece> pieces;
    // An empty piece from ";;" fails ParsePiece and is skipped; a trailing ';' leaves an empty
    // text and ends the loop.
    while (!link.empty()) {
        const std::size_t semi = link.find(';');
        const std::string_view piece = link.substr(0, semi);
        LinkPiece parsed;
        if (ParsePiece(piece, parsed)) {
            pieces.push_back(std::move(parsed));
        }
        if (semi == std::string_view::npos) {
            break;
        }
        link.remove_prefix(semi + 1);
    }
    return pieces;
}

}  // namespace platform::net
