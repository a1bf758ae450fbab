/*
 * Keeps one board of pages and strokes per room, in rooms_, for the server's whole run, and tracks
 * each connection in sessions_ from OnOpened until EndSession. A login is checked against the
 * meeting service's participant and credential. The session then joins the room's members,
 * replacing an older session of the same user, gets every page at once and the strokes in batches
 * that Sync bounds by the watermark; Pump resumes the sessions left in syncing_. AddPage, Draw and
 * ClearPage change the room and then Broadcast, which withholds strokes from syncing sessions
 * because Sync delivers them later in id order. EndSession is the one place a session leaves
 * sessions_, syncing_ and its room's members.
 */
#include "WhiteboardServer.h"

#include <algorithm>

#include "MeetingService.h"
#include "base/Trace.h"

namespace kxserver {

using platform::net::WhiteboardPacket;
using platform::net::WhiteboardPacketType;
using platform::net::WhiteboardStatus;

namespace {

// Widened for the %llu of the trace formats.
unsigned long long Id(const IConnection& connection) {
    return static_cast<unsigned long long>(connection.Id());
}

// A value outside the listed ones reads as "refused".
const char* StatusText(WhiteboardStatus status) {
    switch (status) {
        case WhiteboardStatus::kDone:
            return "done";
        case WhiteboardStatus::kNotInRoom:
            return "the user is not in the room";
        case WhiteboardStatus::kBadCredential:
            return "not the credential of the user's meeting login";
        case WhiteboardStatus::kAlreadyLoggedIn:
            return "the session has logged in already";
        case WhiteboardStatus::kBadKind:
            return "not a participant's login";
        case WhiteboardStatus::kNoSuchPage:
            return "no such page";
        case WhiteboardStatus::kTooManyPages:
            return "too many pages";
        case WhiteboardStatus::kBoardFull:
            return "the page or the board is full";
        case WhiteboardStatus::kBadStroke:
            return "a stroke out of bounds";
    }
    return "refused";
}

// Every field but the type keeps its default.
WhiteboardPacket Of(WhiteboardPacketType type) {
    WhiteboardPacket packet;
    packet.type = type;
    return packet;
}

}  // namespace

// The pointer stays valid until EndSession erases that entry, since std::map nodes do not move.
WhiteboardServer::Session* WhiteboardServer::Find(uint64_t id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

// operator[] creates a default Session: not logged in and not syncing.
void WhiteboardServer::OnOpened(const ConnectionPtr& connection) {
    sessions_[connection->Id()].connection = connection;
}

void WhiteboardServer::OnClosed(const ConnectionPtr& connection) {
    EndSession(connection->Id());
}

// Going through the room's members means only a logged-in session of that user is ended.
void WhiteboardServer::OnLeft(uint32_t roomId, uint32_t userId) {
    auto room = rooms_.find(roomId);
    if (room == rooms_.end()) {
        return;
    }
    auto member = room->second.members.find(userId);
    if (member == room->second.members.end()) {
        return;
    }
    Session* session = Find(member->second);
    if (!session) {
        return;
    }
    // The connection is copied first because EndSession erases the Session that holds it.
    ConnectionPtr connection = session->connection;
    KX_TRACE("kxserver whiteboard session:%llu ends: user %u left room %u.\n", Id(*connection),
             userId, roomId);
    EndSession(connection->Id());
    connection->Close();
}

bool WhiteboardServer::OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body) {
    Session* session = Find(connection->Id());
    if (!session) {
        return false;
    }
    std::string error;
    const std::optional<WhiteboardPacket> packet =
        platform::net::DecodeWhiteboardPacket(body, error);
    if (!packet) {
        KX_TRACE("kxserver whiteboard session:%llu malformed packet: %s.\n", Id(*connection),
                 error.c_str());
        return false;
    }
    // A login is handled even on a logged-in session; CheckLogin then answers kAlreadyLoggedIn and
    // the false return ends the session.
    if (packet->type == WhiteboardPacketType::kLogin) {
        return Login(*session, *packet);
    }
    if (!session->loggedIn) {
        KX_TRACE("kxserver whiteboard session:%llu %s before its login.\n", Id(*connection),
                 platform::net::WhiteboardPacketTypeName(packet->type));
        return false;
    }
    switch (packet->type) {
        case WhiteboardPacketType::kAddPage:
            AddPage(*session, *packet);
            return true;
        case WhiteboardPacketType::kDraw:
            Draw(*session, *packet);
            return true;
        case WhiteboardPacketType::kClearPage:
            ClearPage(*session, *packet);
            return true;
        // Answers, pages, strokes and the other server-sent types arriving from a client end the
        // session.
        default:
            KX_TRACE("kxserver whiteboard session:%llu sent a %s, which only the server sends.\n",
                     Id(*connection), platform::net::WhiteboardPacketTypeName(packet->type));
            return false;
    }
}

// ---- Logging in -------------------------------------------------------------------------------

WhiteboardStatus WhiteboardServer::CheckLogin(const Session& session,
                                              const WhiteboardPacket& login) const {
    // The checks run in this order, and the first that fails is the status of the login answer.
    if (session.loggedIn) {
        return WhiteboardStatus::kAlreadyLoggedIn;
    }
    if (login.kind != platform::net::kWhiteboardParticipant) {
        return WhiteboardStatus::kBadKind;
    }
    const Participant* user = meeting_.InRoom(login.roomId, login.userId);
    if (!user) {
        return WhiteboardStatus::kNotInRoom;
    }
    return SameCredential(user->whiteboardCredential, login.credential)
               ? WhiteboardStatus::kDone
               : WhiteboardStatus::kBadCredential;
}

// Creating the room on its first login seeds page 1 with creator 0, so a board is never without a
// page.
WhiteboardServer::Room& WhiteboardServer::BoardOf(uint32_t roomId) {
    Room& room = rooms_[roomId];
    if (room.pages.empty()) {
        room.pages.push_back(Page{room.nextPageId++, 0, {}});  // every board starts with a page
    }
    return room;
}

bool WhiteboardServer::Login(Session& session, const WhiteboardPacket& login) {
    const WhiteboardStatus status = CheckLogin(session, login);
    WhiteboardPacket answer = Of(WhiteboardPacketType::kLoginAnswer);
    answer.status = status;
    // The answer is sent before the outcome is acted on, so a refused client hears its status
    // before the caller closes the session.
    Send(session, answer);
    if (status != WhiteboardStatus::kDone) {
        KX_TRACE("kxserver whiteboard session:%llu login of user %u to room %u refused: %s.\n",
                 Id(*session.connection), login.userId, login.roomId, StatusText(status));
        return false;
    }
    Room& room = BoardOf(login.roomId);
    // One whiteboard session per user in a room: a new login replaces the one before.
    if (auto old = room.members.find(login.userId); old != room.members.end()) {
        // If the older session is already gone, its stale entry is simply overwritten below.
        if (Session* replaced = Find(old->second)) {
            ConnectionPtr connection = replaced->connection;
            KX_TRACE("kxserver whiteboard session:%llu replaced by session:%llu.\n",
                     Id(*connection), Id(*session.connection));
            // EndSession removes the old member entry because it still names the old connection;
            // the new one is written after.
            EndSession(connection->Id());
            connection->Close();
        }
    }
    session.loggedIn = true;
    session.roomId = login.roomId;
    session.userId = login.userId;
    room.members[login.userId] = session.connection->Id();
    KX_TRACE(
        "kxserver whiteboard session:%llu logged in: user %u in room %u (%zu pages, %zu "
        "strokes).\n",
        Id(*session.connection), login.userId, login.roomId, room.pages.size(),
        room.strokes.size());
    // The pages are few and small: they go at once. The strokes follow as the transport drains.
    for (std::size_t i = 0; i < room.pages.size(); ++i) {
        WhiteboardPacket page = Of(WhiteboardPacketType::kPage);
        page.pageId = room.pages[i].id;
        // The index is the page's position in the vector, in the order pages were added.
        page.index = static_cast<uint32_t>(i);
        page.userId = room.pages[i].creator;
        Send(session, page);
    }
    // sentUpTo 0 makes Sync start at the first stroke, as stroke ids start at 1; an empty board
    // gets SYNCED at once.
    session.syncing = true;
    session.sentUpTo = 0;
    syncing_.insert(session.connection->Id());
    Sync(session);
    return true;
}

// ---- The board --------------------------------------------------------------------------------

WhiteboardServer::Page* WhiteboardServer::FindPage(Room& room, uint32_t pageId) {
    auto it = std::find_if(room.pages.begin(), room.pages.end(),
                           [pageId](const Page& page) { return page.id == pageId; });
    return it == room.pages.end() ? nullptr : &*it;
}

void WhiteboardServer::AddPage(Session& session, const WhiteboardPacket& request) {
    // The room exists, created by BoardOf at login, so operator[] only finds it.
    Room& room = rooms_[session.roomId];
    if (room.pages.size() >= platform::net::kWhiteboardMaxPages) {
        Refuse(session, request.request, WhiteboardStatus::kTooManyPages);
        return;
    }
    WhiteboardPacket page = Of(WhiteboardPacketType::kPage);
    page.pageId = room.nextPageId++;
    // The index is the page count before the push; with 3 pages the new one gets index 3.
    page.index = static_cast<uint32_t>(room.pages.size());
    page.userId = session.userId;
    room.pages.push_back(Page{page.pageId, session.userId, {}});
    // Not a stroke, so syncing sessions and the requester get it now; the requester learns of its
    // page only through this broadcast.
    Broadcast(room, platform::net::EncodeWhiteboardPacket(page), false);
}

void WhiteboardServer::Draw(Session& session, const WhiteboardPacket& request) {
    Room& room = rooms_[session.roomId];
    if (!platform::net::CheckWhiteboardStroke(request.stroke)) {
        Refuse(session, request.request, WhiteboardStatus::kBadStroke);
        return;
    }
    Page* page = FindPage(room, request.pageId);
    if (!page) {
        Refuse(session, request.request, WhiteboardStatus::kNoSuchPage);
        return;
    }
    // The author is the session's user, whatever the request might claim.
    WhiteboardPacket stroke = Of(WhiteboardPacketType::kStroke);
    // The id is taken but the counter only advances once the stroke is accepted.
    stroke.strokeId = room.nextStrokeId;
    stroke.pageId = page->id;
    stroke.userId = session.userId;
    stroke.stroke = request.stroke;
    auto body =
        std::make_shared<const std::vector<uint8_t>>(platform::net::EncodeWhiteboardPacket(stroke));
    // The encoded size is what counts against the board limit, so the check follows the encoding.
    // When the counter has wrapped past 4294967295 to 0, every further stroke is refused rather
    // than reusing an id.
    if (page->strokes.size() >= platform::net::kWhiteboardMaxStrokesPerPage ||
        room.strokeBytes + body->size() > platform::net::kWhiteboardMaxBoardBytes ||
        room.nextStrokeId == 0) {
        Refuse(session, request.request, WhiteboardStatus::kBoardFull);
        return;
    }
    ++room.nextStrokeId;
    page->strokes.insert(stroke.strokeId);
    room.strokes[stroke.strokeId] = body;
    room.strokeBytes += body->size();
    // A syncing session skips this; the new id lies above its sentUpTo, so its Sync sends it
    // later.
    Broadcast(room, *body, true);
}

void WhiteboardServer::ClearPage(Session& session, const WhiteboardPacket& request) {
    Room& room = rooms_[session.roomId];
    Page* page = FindPage(room, request.pageId);
    if (!page) {
        Refuse(session, request.request, WhiteboardStatus::kNoSuchPage);
        return;
    }
    // Every id on a page is also in room.strokes, since Draw inserts into both and only this loop
    // removes from both, so find does not fail.
    for (uint32_t id : page->strokes) {
        auto stroke = room.strokes.find(id);
        room.strokeBytes -= stroke->second->size();
        room.strokes.erase(stroke);
    }
    // The page itself stays, and page ids are never reused.
    page->strokes.clear();
    // A syncing session that has not had the page's strokes yet will not get them now; one that
    // has clears them as everyone else does.
    WhiteboardPacket cleared = Of(WhiteboardPacketType::kCleared);
    cleared.pageId = page->id;
    cleared.userId = session.userId;
    Broadcast(room, platform::net::EncodeWhiteboardPacket(cleared), false);
}

// The client's request number is echoed so it can match the refusal; the session stays open.
void WhiteboardServer::Refuse(Session& session, uint32_t request, WhiteboardStatus status) {
    KX_TRACE("kxserver whiteboard session:%llu request %u of user %u refused: %s.\n",
             Id(*session.connection), request, session.userId, StatusText(status));
    WhiteboardPacket refused = Of(WhiteboardPacketType::kRefused);
    refused.request = request;
    refused.status = status;
    Send(session, refused);
}

// ---- Sending ----------------------------------------------------------------------------------

void WhiteboardServer::Broadcast(Room& room, const std::vector<uint8_t>& body, bool stroke) {
    // Sending may end a session whose queue is full; its close reaches us later, never here.
    for (const auto& [userId, connectionId] : room.members) {
        // Entries whose session has gone are skipped.
        Session* member = Find(connectionId);
        if (member && !(stroke && member->syncing)) {
            member->connection->SendPacket(body);
        }
    }
}

void WhiteboardServer::Sync(Session& session) {
    const Room& room = rooms_[session.roomId];
    // upper_bound resumes just after the last stroke sent, in id order.
    auto next = room.strokes.upper_bound(session.sentUpTo);
    // The queue is checked before each send, so the last packet may carry it past the watermark;
    // the rest waits for Pump.
    while (next != room.strokes.end() &&
           session.connection->QueuedBytes() < kWhiteboardSyncWatermark) {
        if (!session.connection->SendPacket(*next->second)) {
            return;  // the session ends; its close takes it out of the syncing ones
        }
        session.sentUpTo = next->first;
        ++next;
    }
    // Strokes remain, so the session stays in syncing_ for the next Pump.
    if (next != room.strokes.end()) {
        return;
    }
    session.syncing = false;
    syncing_.erase(session.connection->Id());
    Send(session, Of(WhiteboardPacketType::kSynced));
}

void WhiteboardServer::Pump() {
    // Copied because Sync erases from syncing_ while the loop runs.
    const std::vector<uint64_t> ids(syncing_.begin(), syncing_.end());
    for (uint64_t id : ids) {
        if (Session* session = Find(id)) {
            Sync(*session);
        }
    }
}

void WhiteboardServer::Send(Session& session, const WhiteboardPacket& packet) {
    // The send's result is ignored; a session it ends is cleaned up when its close arrives.
    session.connection->SendPacket(platform::net::EncodeWhiteboardPacket(packet));
}

void WhiteboardServer::EndSession(uint64_t id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        return;
    }
    const Session& session = it->second;
    if (session.loggedIn) {
        // The board stays for later logins; only the membership goes.
        std::map<uint32_t, uint64_t>& members = rooms_[session.roomId].members;
        // Only an entry that still names this connection is erased, so an ended session never
        // removes the session that replaced it.
        if (auto member = members.find(session.userId);
            member != members.end() && member->second == id) {
            members.erase(member);
        }
    }
    syncing_.erase(id);
    sessions_.erase(it);
}

}  // namespace kxserver
