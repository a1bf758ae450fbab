#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ListenerSet.h"
#include "RefCounted.h"
#include "kx/IMultiWhiteBoard.h"
#include "kx/KXPtr.h"
#include "platform/net/IoThread.h"
#include "platform/net/Limits.h"
#include "platform/net/WhiteboardPacket.h"

namespace platform::net {
class Connection;
class Connector;
}  // namespace platform::net

namespace kx::framework {

// The whiteboard: a client of the whiteboard server the meeting server names ("WBDoc"). Login
// opens a session (hello with the server's application id), sends LOGIN with the room, the user
// and the credential of the meeting login, and keeps the board the server hands out and every
// change after it; the listener hears of each on the whiteboard's own thread, never while a
// lock of the whiteboard is held. Requests are checked against the user's rights before
// anything is sent.
class MultiWhiteBoard final : public RefCounted<IMultiWhiteBoard> {
public:
    MultiWhiteBoard();
    // Shorter time limits, for tests.
    explicit MultiWhiteBoard(const platform::net::Limits& limits);

    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IMultiWhiteBoard>(this, IID_IMultiWhiteBoard, iid, out);
    }

    int Initialize(IFileManager* fileManager) override;
    int SetGraphicsHelper(IMultiWBGraphicsHelper* helper) override;
    int SetWorkFolder(const char16_t* folder) override;
    int SetMeetingInfo(uint32_t roomId, const char16_t* roomName) override;
    int Login(uint32_t userId, int kind, const FileServerConnection& server,
              IKXUnknown* listener) override;
    int Logout() override;
    int SetRights(uint32_t mask, int mode) override;
    uint32_t GetRights() override;

    int AddPage() override;
    int Draw(const whiteboard::Stroke& stroke) override;
    int ClearPage(uint32_t pageId) override;

    int GetPages(whiteboard::PageInfo* pages, int room) override;
    int RenderPage(uint32_t pageId, int32_t width, int32_t height, uint8_t* argb,
                   int32_t stride) override;

    // The folder the whiteboard keeps its files in (empty before SetWorkFolder).
    std::filesystem::path WorkFolder();

private:
    ~MultiWhiteBoard() override;

    // A stroke as the board keeps it; Stroke views point into it.
    struct KeptStroke {
        uint32_t strokeId = 0;
        uint32_t authorId = 0;
        platform::net::WhiteboardStroke stroke;
        std::vector<whiteboard::Point> points;
        std::u16string text;
        whiteboard::Stroke View(uint32_t pageId) const;
    };
    struct Page {
        uint32_t id = 0;
        std::vector<KeptStroke> strokes;
    };

    // Sends a request on the logged-in session, numbered; false when there is none.
    bool Request(platform::net::WhiteboardPacket packet);
    // Ends the session under way (if any) and forgets the board.
    void EndSession();

    // On the whiteboard's thread, for the session of `generation` only.
    void OnConnector(uint64_t generation, int result,
                     std::shared_ptr<platform::net::Connection> connection,
                     const std::vector<uint8_t>& login);
    void OnPacket(uint64_t generation, std::span<const uint8_t> body);
    void OnClosed(uint64_t generation);
    void OnLoginAnswer(uint64_t generation, platform::net::WhiteboardStatus status);
    void OnPage(uint64_t generation, const platform::net::WhiteboardPacket& packet);
    void OnStroke(uint64_t generation, const platform::net::WhiteboardPacket& packet);
    void OnCleared(uint64_t generation, uint32_t pageId);
    // Calls the listener, unless the session of `generation` is no longer the current one.
    template <class Call>
    void Tell(uint64_t generation, Call&& call);
    bool Current(uint64_t generation);
    Page* FindPage(uint32_t pageId);

    const platform::net::Limits limits_;
    platform::net::IoThread io_;
    ListenerSet<IMultiWhiteBoardNotify> listener_;

    std::mutex mutex_;         // everything below
    uint64_t generation_ = 0;  // bumped by every Login and Logout
    KXPtr<IFileManager> fileManager_;
    KXPtr<IMultiWBGraphicsHelper> helper_;
    KXPtr<IMultiWhiteBoardNotify> listenerRef_;
    std::filesystem::path workFolder_;
    uint32_t roomId_ = 0;
    std::u16string roomName_;
    uint32_t rights_ = 0;
    uint32_t userId_ = 0;
    bool answered_ = false;  // the server answered the login
    bool loggedIn_ = false;  // ... and took it
    uint32_t nextRequest_ = 1;
    std::vector<Page> pages_;  // in order
    std::shared_ptr<platform::net::Connector> connector_;
    std::shared_ptr<platform::net::Connection> connection_;
};

}  // namespace kx::framework
