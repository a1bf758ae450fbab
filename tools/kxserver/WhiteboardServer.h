#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "IConnection.h"
#include "platform/net/WhiteboardPacket.h"

namespace kxserver {

class MeetingService;

// A syncing session's transport is handed more of the board while less than this waits in it.
// A board may hold more than a session's send queue takes (16 MiB against kxserver's 8 MiB by
// default), so a late joiner gets the board in pieces as its transport drains.
inline constexpr std::size_t kWhiteboardSyncWatermark = 256 * 1024;

// The whiteboard server: one shared board of pages and strokes per room. Sessions log in with
// the whiteboard credential of their user's meeting login; the server numbers every page and
// stroke and sends every change to every session of the room in one order, so every client
// holds the same board. Driven by the router on the service's one thread.
class WhiteboardServer {
public:
    explicit WhiteboardServer(const MeetingService& meeting) : meeting_(meeting) {}
    WhiteboardServer(const WhiteboardServer&) = delete;
    WhiteboardServer& operator=(const WhiteboardServer&) = delete;

    void OnOpened(const ConnectionPtr& connection);
    // One packet body. False when the session must end (a malformed packet, one only the server
    // sends, anything before the login, a refused login): the reason is traced, the caller
    // closes.
    bool OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body);
    void OnClosed(const ConnectionPtr& connection);
    // The user is no longer in the room: its whiteboard session ends.
    void OnLeft(uint32_t roomId, uint32_t userId);

    // Whether a login's board still waits for a transport to take it; Pump hands on more.
    bool Backlogged() const { return !syncing_.empty(); }
    void Pump();

private:
    using Body = std::shared_ptr<const std::vector<uint8_t>>;
    struct Page {
        uint32_t id = 0;
        uint32_t creator = 0;
        std::set<uint32_t> strokes;  // ids of the strokes on it
    };
    struct Room {
        std::vector<Page> pages;           // in order
        std::map<uint32_t, Body> strokes;  // STROKE bodies by id: the order they were taken
        std::size_t strokeBytes = 0;
        uint32_t nextPageId = 1;
        uint32_t nextStrokeId = 1;
        std::map<uint32_t, uint64_t> members;  // user id -> connection id
    };
    struct Session {
        ConnectionPtr connection;
        bool loggedIn = false;
        uint32_t roomId = 0;
        uint32_t userId = 0;
        // While syncing: the strokes up to this id are sent; SYNCED follows the last.
        bool syncing = false;
        uint32_t sentUpTo = 0;
    };

    bool Login(Session& session, const platform::net::WhiteboardPacket& login);
    platform::net::WhiteboardStatus CheckLogin(const Session& session,
                                               const platform::net::WhiteboardPacket& login) const;
    Room& BoardOf(uint32_t roomId);
    void AddPage(Session& session, const platform::net::WhiteboardPacket& request);
    void Draw(Session& session, const platform::net::WhiteboardPacket& request);
    void ClearPage(Session& session, const platform::net::WhiteboardPacket& request);
    void Refuse(Session& session, uint32_t request, platform::net::WhiteboardStatus status);
    static Page* FindPage(Room& room, uint32_t pageId);

    // A PAGE or CLEARED goes to every session of the room at once; a STROKE to the sessions
    // whose board is complete (a syncing one reaches it in its turn).
    void Broadcast(Room& room, const std::vector<uint8_t>& body, bool stroke);
    // Hands a syncing session more strokes while its transport takes them; then SYNCED.
    void Sync(Session& session);
    void Send(Session& session, const platform::net::WhiteboardPacket& packet);

    void EndSession(uint64_t id);
    Session* Find(uint64_t id);

    const MeetingService& meeting_;
    std::map<uint64_t, Session> sessions_;  // by connection id
    std::map<uint32_t, Room> rooms_;        // boards, for kxserver's run
    std::set<uint64_t> syncing_;            // sessions whose board is still on its way
};

}  // namespace kxserver
