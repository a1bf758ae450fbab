/*
 * Runs one whiteboard session at a time on a network thread. Login starts a connector, the
 * accepted connection sends the encoded login, and decoded server packets update the kept pages
 * and strokes before the listener is told. Each session carries a generation number that Login and
 * EndSession bump; every callback checks it under the mutex, so work from an ended session is
 * dropped and its connection closed. Shared state sits behind one mutex, while sends, closes,
 * cancels and listener calls happen after it is released. Requests are refused locally without the
 * matching right, and rendering draws a copy of a page's strokes.
 */
#include "MultiWhiteBoard.h"

#include <algorithm>
#include <system_error>

#include "MultiWBGraphicsHelper.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "platform/net/Connection.h"
#include "platform/net/Connector.h"
#include "platform/net/Link.h"

namespace kx::framework {

using platform::net::Connection;
using platform::net::Connector;
using platform::net::WhiteboardPacket;
using platform::net::WhiteboardPacketType;
using platform::net::WhiteboardStatus;

namespace {

// What a listener hears when the transport fails: no server answered, or the session ended.
constexpr int kTransportFailed = -1;
constexpr int kSessionLost = -2;

// Rights Initialize gives: marking, creating pages and saving; SetRights changes them afterwards.
constexpr uint32_t kDefaultRights =
    whiteboard::kRightMark | whiteboard::kRightCreate | whiteboard::kRightSave;

}  // namespace

// Builds a view that owns nothing: points and text point into this KeptStroke, so it is usable
// only while that lives unchanged; text is left null for every kind but text strokes.
whiteboard::Stroke MultiWhiteBoard::KeptStroke::View(uint32_t pageId) const {
    whiteboard::Stroke view;
    view.strokeId = strokeId;
    view.pageId = pageId;
    view.authorId = authorId;
    view.kind = stroke.kind;
    view.argb = stroke.argb;
    view.width = stroke.width;
    view.points = points.data();
    view.pointCount = static_cast<int32_t>(points.size());
    view.text = stroke.kind == whiteboard::kStrokeText ? text.c_str() : nullptr;
    return view;
}

MultiWhiteBoard::MultiWhiteBoard() : MultiWhiteBoard(platform::net::Limits{}) {}

MultiWhiteBoard::MultiWhiteBoard(const platform::net::Limits& limits) : limits_(limits) {}

// Logout runs first, so the session is closed and the listener let go before the I/O thread the
// callbacks run on is stopped.
MultiWhiteBoard::~MultiWhiteBoard() {
    Logout();
    io_.Stop();
}

int MultiWhiteBoard::Initialize(IFileManager* fileManager) {
    std::lock_guard lock(mutex_);
    fileManager_ = KXPtr<IFileManager>(fileManager);
    // Initialize resets the rights to the default set, dropping anything an earlier SetRights
    // gave.
    rights_ = kDefaultRights;
    return KX_OK;
}

int MultiWhiteBoard::SetGraphicsHelper(IMultiWBGraphicsHelper* helper) {
    std::lock_guard lock(mutex_);
    helper_ = KXPtr<IMultiWBGraphicsHelper>(helper);
    return KX_OK;
}

int MultiWhiteBoard::SetWorkFolder(const char16_t* folder) {
    if (!folder || folder[0] == u'\0')
        return KX_E_INVALIDARG;
    // The meeting names the whiteboard's own folder ("~kxwb.tmp" under its work folder).
    const std::filesystem::path path =
        std::filesystem::path(WBASELIB::ToUtf8(folder)).lexically_normal();
    // The directory is made before the mutex is taken, so file-system work never holds the lock; a
    // folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        KX_TRACE("MultiWhiteBoard::SetWorkFolder cannot make %s: %s.\n", path.c_str(),
                 error.message().c_str());
        return KX_E_FAIL;
    }
    std::lock_guard lock(mutex_);
    workFolder_ = path;
    return KX_OK;
}

std::filesystem::path MultiWhiteBoard::WorkFolder() {
    std::lock_guard lock(mutex_);
    return workFolder_;
}

int MultiWhiteBoard::SetMeetingInfo(uint32_t roomId, const char16_t* roomName) {
    std::lock_guard lock(mutex_);
    roomId_ = roomId;
    // A null name is kept as empty.
    roomName_ = roomName ? roomName : u"";
    return KX_OK;
}

int MultiWhiteBoard::SetRights(uint32_t mask, int mode) {
    std::lock_guard lock(mutex_);
    // Example with rights 0b011 and mask 0b110: set gives 0b110, remove gives 0b001, add gives
    // 0b111; any other mode changes nothing and returns KX_E_INVALIDARG.
    switch (mode) {
        case whiteboard::kRightsSet:
            rights_ = mask;
            return KX_OK;
        case whiteboard::kRightsRemove:
            rights_ &= ~mask;
            return KX_OK;
        case whiteboard::kRightsAdd:
            rights_ |= mask;
            return KX_OK;
        default:
            return KX_E_INVALIDARG;
    }
}

uint32_t MultiWhiteBoard::GetRights() {
    std::lock_guard lock(mutex_);
    return rights_;
}

// ---- The session -------------------------------------------------------------------------------

int MultiWhiteBoard::Login(uint32_t userId, int kind, const FileServerConnection& server,
                           IKXUnknown* listener) {
    KXPtr<IMultiWhiteBoardNotify> notify;
    void* asked = nullptr;
    // Only a listener that answers the whiteboard notify interface is taken; when it does not,
    // nothing else changes.
    if (!listener || listener->QueryInterface(IID_IMultiWhiteBoardNotify, &asked) != KX_OK ||
        !asked) {
        KX_TRACE("MultiWhiteBoard::Login the listener is no whiteboard listener.\n");
        return KX_E_NOINTERFACE;
    }
    notify = KXPtr<IMultiWhiteBoardNotify>::Attach(static_cast<IMultiWhiteBoardNotify*>(asked));
    // The fixed-size fields are read up to their first null or their full size, so an unterminated
    // field does not run past its array.
    const std::string link(server.link, strnlen(server.link, sizeof(server.link)));
    std::vector<platform::net::LinkPiece> pieces = platform::net::ParseLink(link);
    const std::string credentialText(server.credential,
                                     strnlen(server.credential, sizeof(server.credential)));
    const auto credential = platform::net::ParseMediaCredential(credentialText);
    // Everything is checked before the running session is touched, so a bad call leaves it as it
    // was; kind must fit the one byte the login packet holds.
    if (pieces.empty() || !credential || kind < 0 || kind > 0xFF) {
        KX_TRACE("MultiWhiteBoard::Login unusable link, credential or kind [%s].\n", link.c_str());
        return KX_E_INVALIDARG;
    }
    if (!io_.Start())
        return KX_E_FAIL;
    // The earlier session ends before the new generation is taken, so its late callbacks fail the
    // generation check.
    EndSession();

    WhiteboardPacket login;
    login.type = WhiteboardPacketType::kLogin;
    login.userId = userId;
    login.kind = static_cast<uint8_t>(kind);
    login.credential = *credential;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        // A nonzero room id in the server details wins; zero falls back to the one SetMeetingInfo
        // gave.
        login.roomId = server.roomId != 0 ? server.roomId : roomId_;
        userId_ = userId;
        // listenerRef_ keeps the listener alive while listener_ is handed a plain pointer to call.
        listenerRef_ = notify;
    }
    listener_.Replace(notify.Get());
    KX_TRACE("MultiWhiteBoard::Login %s app %u room %u user %u.\n", link.c_str(),
             static_cast<unsigned>(server.appId), login.roomId, userId);
    // The login packet is encoded here and carried by the callback, so handling the connector's
    // result needs none of the fields read above.
    auto connector = Connector::Start(
        io_.Context(), std::move(pieces), {server.appId, 0}, limits_,
        [this, generation, body = platform::net::EncodeWhiteboardPacket(login)](
            Connector::Result result, std::shared_ptr<Connection> made) {
            OnConnector(generation, static_cast<int>(result), std::move(made), body);
        });
    // A Logout or another Login that ran while the connector was starting has moved the generation
    // on; the new connector is then cancelled instead of kept.
    std::lock_guard lock(mutex_);
    if (generation == generation_)
        connector_ = std::move(connector);
    else
        connector->Cancel();
    return KX_OK;
}

int MultiWhiteBoard::Logout() {
    EndSession();
    // A call to the old listener that is running now ends before Logout returns.
    listener_.Replace(nullptr);
    // Declared before the lock, so the last listener reference is dropped only after the mutex is
    // released.
    KXPtr<IMultiWhiteBoardNotify> released;
    std::lock_guard lock(mutex_);
    released = std::move(listenerRef_);
    return KX_OK;
}

void MultiWhiteBoard::EndSession() {
    // Connection and connector are moved out under the lock and closed or cancelled after it, so
    // neither runs while the mutex is held.
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connector> connector;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        connection = std::move(connection_);
        connector = std::move(connector_);
        loggedIn_ = false;
        answered_ = false;
        // The kept pages and strokes end with the session.
        pages_.clear();
    }
    if (connector)
        connector->Cancel();
    if (connection)
        connection->Close();
}

bool MultiWhiteBoard::Current(uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

template <class Call>
void MultiWhiteBoard::Tell(uint64_t generation, Call&& call) {
    // The generation is checked before each listener call, so a session that ends midway stops
    // being told at once; mutex_ is not held during the call.
    listener_.ForEach([&](IMultiWhiteBoardNotify* listener) {
        if (Current(generation))
            call(listener);
    });
}

void MultiWhiteBoard::OnConnector(uint64_t generation, int result,
                                  std::shared_ptr<Connection> connection,
                                  const std::vector<uint8_t>& login) {
    // A refused or failed connector is told as a failed login with kTransportFailed.
    if (static_cast<Connector::Result>(result) != Connector::Result::Accepted) {
        KX_TRACE("MultiWhiteBoard::OnConnector no whiteboard session (%s).\n",
                 static_cast<Connector::Result>(result) == Connector::Result::Refused ? "refused"
                                                                                      : "failed");
        Tell(generation, [](IMultiWhiteBoardNotify* l) { l->OnWBLoginResult(kTransportFailed); });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A connection arriving for an ended session is closed and never stored.
        if (generation != generation_) {
            connection->Close();
            return;
        }
        connector_.reset();
        connection_ = connection;
    }
    // The handlers are in place before the login goes out, and each carries the generation for its
    // checks.
    connection->Start(
        {[this, generation](std::vector<uint8_t> body) { OnPacket(generation, body); },
         [this, generation](Connection::CloseReason) { OnClosed(generation); }});
    connection->Send(login);
}

void MultiWhiteBoard::OnClosed(uint64_t generation) {
    bool wasLoggedIn = false;
    bool answered = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        connection_.reset();
        // The exchange reads and clears loggedIn_ at once, so Request sees no session from here
        // on.
        wasLoggedIn = std::exchange(loggedIn_, false);
        answered = answered_;
    }
    KX_TRACE("MultiWhiteBoard::OnClosed the whiteboard session ended.\n");
    // After a refused login the refusal has been told; the close that follows adds nothing.
    if (wasLoggedIn)
        Tell(generation, [](IMultiWhiteBoardNotify* l) { l->OnWBError(kSessionLost); });
    else if (!answered)
        Tell(generation, [](IMultiWhiteBoardNotify* l) { l->OnWBLoginResult(kTransportFailed); });
}

void MultiWhiteBoard::OnPacket(uint64_t generation, std::span<const uint8_t> body) {
    std::string error;
    // An undecodable body is logged and dropped; the session goes on.
    const std::optional<WhiteboardPacket> packet =
        platform::net::DecodeWhiteboardPacket(body, error);
    if (!packet) {
        KX_TRACE("MultiWhiteBoard::OnPacket bad packet left out: %s.\n", error.c_str());
        return;
    }
    switch (packet->type) {
        case WhiteboardPacketType::kLoginAnswer:
            OnLoginAnswer(generation, packet->status);
            return;
        case WhiteboardPacketType::kPage:
            OnPage(generation, *packet);
            return;
        case WhiteboardPacketType::kStroke:
            OnStroke(generation, *packet);
            return;
        case WhiteboardPacketType::kCleared:
            OnCleared(generation, packet->pageId);
            return;
        case WhiteboardPacketType::kRefused: {
            // The server's status reaches the listener unchanged through OnWBError.
            const int status = static_cast<int>(packet->status);
            KX_TRACE("MultiWhiteBoard::OnPacket request %u refused, status %d.\n", packet->request,
                     status);
            Tell(generation, [status](IMultiWhiteBoardNotify* l) { l->OnWBError(status); });
            return;
        }
        case WhiteboardPacketType::kSynced:
            KX_TRACE("MultiWhiteBoard::OnPacket the board is complete.\n");
            Tell(generation, [](IMultiWhiteBoardNotify* l) { l->OnWBSynced(); });
            return;
        // Any other packet type is logged and dropped.
        default:
            KX_TRACE("MultiWhiteBoard::OnPacket a %s from the server left out.\n",
                     platform::net::WhiteboardPacketTypeName(packet->type));
            return;
    }
}

void MultiWhiteBoard::OnLoginAnswer(uint64_t generation, WhiteboardStatus status) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        // Only the first answer of a session counts; a repeat would otherwise change loggedIn_ or
        // tell the listener twice.
        if (std::exchange(answered_, true)) {
            KX_TRACE("MultiWhiteBoard::OnLoginAnswer a second answer left out.\n");
            return;
        }
        // Only kDone logs in; any other status still marks the login answered, so the close that
        // follows stays silent.
        loggedIn_ = status == WhiteboardStatus::kDone;
    }
    // The listener gets the raw status value, the same one that decided loggedIn_.
    const int result = static_cast<int>(status);
    KX_TRACE("MultiWhiteBoard::OnLoginAnswer result %d.\n", result);
    Tell(generation, [result](IMultiWhiteBoardNotify* l) { l->OnWBLoginResult(result); });
}

// Linear search by id; callers hold mutex_, and the pointer stays valid only until pages_ changes.
MultiWhiteBoard::Page* MultiWhiteBoard::FindPage(uint32_t pageId) {
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [pageId](const Page& page) { return page.id == pageId; });
    return it == pages_.end() ? nullptr : &*it;
}

void MultiWhiteBoard::OnPage(uint64_t generation, const WhiteboardPacket& packet) {
    whiteboard::PageInfo info;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        // The server adds pages at the end, in order; a page it names twice is kept once.
        if (packet.index != pages_.size() || FindPage(packet.pageId)) {
            KX_TRACE("MultiWhiteBoard::OnPage page %u at %u out of order: left out.\n",
                     packet.pageId, packet.index);
            return;
        }
        pages_.push_back(Page{packet.pageId, {}});
        info.pageId = packet.pageId;
        info.index = static_cast<int32_t>(packet.index);
    }
    // info is a local copy, so the listener reads it without the lock.
    Tell(generation, [&info](IMultiWhiteBoardNotify* l) { l->OnWBPageAdded(info); });
}

void MultiWhiteBoard::OnStroke(uint64_t generation, const WhiteboardPacket& packet) {
    // Bounds are checked before the copy is built or the lock taken; a stroke outside them is
    // dropped without telling the listener.
    if (!platform::net::CheckWhiteboardStroke(packet.stroke)) {
        KX_TRACE("MultiWhiteBoard::OnStroke stroke %u out of bounds: left out.\n", packet.strokeId);
        return;
    }
    // The listener is shown this copy: the board's own may move once the lock is released.
    KeptStroke kept;
    kept.strokeId = packet.strokeId;
    kept.authorId = packet.userId;
    kept.stroke = packet.stroke;
    // Points are copied into the toolkit's point type, which View hands out by pointer.
    for (const platform::net::WhiteboardPoint& p : packet.stroke.points) {
        kept.points.push_back({p.x, p.y});
    }
    // Converted for every stroke, though View shows the text only for text strokes.
    kept.text = WBASELIB::FromUtf8(packet.stroke.text);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        // A stroke for a page not yet announced is dropped, so a page must arrive before its
        // strokes.
        Page* page = FindPage(packet.pageId);
        if (!page) {
            KX_TRACE("MultiWhiteBoard::OnStroke stroke %u on unknown page %u: left out.\n",
                     packet.strokeId, packet.pageId);
            return;
        }
        // The page keeps its own copy; kept stays local for the view below.
        page->strokes.push_back(kept);
    }
    // The view points into the local kept, which outlives the listener calls.
    const whiteboard::Stroke view = kept.View(packet.pageId);
    Tell(generation, [&view](IMultiWhiteBoardNotify* l) { l->OnWBStroke(view); });
}

void MultiWhiteBoard::OnCleared(uint64_t generation, uint32_t pageId) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        Page* page = FindPage(pageId);
        // Clearing an unknown page changes nothing and tells no one.
        if (!page)
            return;
        page->strokes.clear();
    }
    Tell(generation, [pageId](IMultiWhiteBoardNotify* l) { l->OnWBPageCleared(pageId); });
}

// ---- Requests ----------------------------------------------------------------------------------

bool MultiWhiteBoard::Request(WhiteboardPacket packet) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        // A request needs a login the server took, not only an open connection; while the login is
        // pending this returns false.
        if (!loggedIn_ || !connection_)
            return false;
        // Numbers start at 1 and rise by one per request across sessions; a refusal names the
        // number in its request field.
        packet.request = nextRequest_++;
        connection = connection_;
    }
    // Sent outside the lock on the copied pointer; the result is whatever Send reports.
    return connection->Send(platform::net::EncodeWhiteboardPacket(packet));
}

int MultiWhiteBoard::AddPage() {
    // AddPage needs kRightCreate, checked before any packet is built.
    if ((GetRights() & whiteboard::kRightCreate) == 0)
        return KX_E_ACCESSDENIED;
    WhiteboardPacket add;
    add.type = WhiteboardPacketType::kAddPage;
    return Request(add) ? KX_OK : KX_E_FAIL;
}

int MultiWhiteBoard::Draw(const whiteboard::Stroke& stroke) {
    if ((GetRights() & whiteboard::kRightMark) == 0)
        return KX_E_ACCESSDENIED;
    // Example: a null points array, 0 points or width 0 is refused before anything is built.
    if (!stroke.points || stroke.pointCount < 1 ||
        stroke.pointCount > whiteboard::kMaxStrokePoints || stroke.width < 1 ||
        stroke.width > platform::net::kWhiteboardMaxWidth)
        return KX_E_INVALIDARG;
    WhiteboardPacket draw;
    draw.type = WhiteboardPacketType::kDraw;
    draw.pageId = stroke.pageId;
    // Kinds outside a byte are clamped, so 300 becomes 255 and -4 becomes 0, then the check below
    // judges the result.
    draw.stroke.kind = static_cast<uint8_t>(std::clamp(stroke.kind, 0, 0xFF));
    draw.stroke.argb = stroke.argb;
    draw.stroke.width = static_cast<uint16_t>(stroke.width);
    for (int32_t i = 0; i < stroke.pointCount; ++i)
        draw.stroke.points.push_back({stroke.points[i].x, stroke.points[i].y});
    // Text is sent only for a text stroke that has some; the length limit counts UTF-16 units
    // before conversion, so "ab" counts 2.
    if (stroke.kind == whiteboard::kStrokeText && stroke.text) {
        const std::u16string_view text(stroke.text);
        if (text.size() > static_cast<std::size_t>(whiteboard::kMaxTextLength))
            return KX_E_INVALIDARG;
        draw.stroke.text = WBASELIB::ToUtf8(text);
    }
    // What the server would refuse is not sent.
    if (!platform::net::CheckWhiteboardStroke(draw.stroke))
        return KX_E_INVALIDARG;
    return Request(std::move(draw)) ? KX_OK : KX_E_FAIL;
}

int MultiWhiteBoard::ClearPage(uint32_t pageId) {
    // Clearing needs the marking right, the same one Draw needs.
    if ((GetRights() & whiteboard::kRightMark) == 0)
        return KX_E_ACCESSDENIED;
    WhiteboardPacket clear;
    clear.type = WhiteboardPacketType::kClearPage;
    clear.pageId = pageId;
    return Request(clear) ? KX_OK : KX_E_FAIL;
}

// ---- The board ---------------------------------------------------------------------------------

int MultiWhiteBoard::GetPages(whiteboard::PageInfo* pages, int room) {
    std::lock_guard lock(mutex_);
    const int count = static_cast<int>(pages_.size());
    // Fills at most room entries but returns the full count, so a null array only asks for the
    // size; e.g. 5 pages and room 3 write 3 and return 5.
    for (int i = 0; pages && i < std::min(room, count); ++i) {
        pages[i].pageId = pages_[i].id;
        pages[i].index = i;
        pages[i].strokeCount = static_cast<int32_t>(pages_[i].strokes.size());
    }
    return count;
}

int MultiWhiteBoard::RenderPage(uint32_t pageId, int32_t width, int32_t height, uint8_t* argb,
                                int32_t stride) {
    std::vector<KeptStroke> strokes;
    KXPtr<IMultiWBGraphicsHelper> helper;
    {
        std::lock_guard lock(mutex_);
        // An unknown page id gives KX_E_INVALIDARG without touching the pixels.
        Page* page = FindPage(pageId);
        if (!page)
            return KX_E_INVALIDARG;
        // Strokes and helper are copied under the lock, so drawing runs without it on a fixed set.
        strokes = page->strokes;
        helper = helper_;
    }
    std::vector<whiteboard::Stroke> views;
    views.reserve(strokes.size());
    for (const KeptStroke& s : strokes)
        views.push_back(s.View(pageId));
    const int count = static_cast<int>(views.size());
    // A set graphics helper is used in place of the built-in renderer; both take the same
    // arguments.
    if (helper)
        return helper->RenderStrokes(views.data(), count, width, height, argb, stride);
    return RenderWhiteboardStrokes(views.data(), count, width, height, argb, stride);
}

}  // namespace kx::framework
