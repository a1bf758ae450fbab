// The framework's whiteboard against kxserver's whiteboard server, each board logged in with
// the address, application id and credential of its own meeting login (the answer's WBDoc).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MediaRoomFixture.h"
#include "MultiWBGraphicsHelper.h"
#include "MultiWhiteBoard.h"
#include "WhiteboardStrokes.h"
#include "base/TextConv.h"
#include "support/TempDir.h"

namespace kxserver::test {
namespace {

using namespace kx;
using namespace std::chrono_literals;

// What a whiteboard told its listener, kept for the test thread.
class BoardEvents final : public IMultiWhiteBoardNotify {
public:
    // Copies the points and text out of the callback's stroke so the record does not depend on
    // those pointers after the callback returns.
    struct Stroke {
        uint32_t strokeId = 0;
        uint32_t pageId = 0;
        uint32_t authorId = 0;
        int32_t kind = 0;
        std::vector<whiteboard::Point> points;
        std::u16string text;
    };

    // Answers only for the notify interface and the base interface; a null out pointer gives
    // KX_E_POINTER.
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out)
            return KX_E_POINTER;
        if (iid != IID_IMultiWhiteBoardNotify && iid != IID_IKXUnknown)
            return KX_E_NOINTERFACE;
        *out = static_cast<IMultiWhiteBoardNotify*>(this);
        return KX_OK;
    }
    // Lives on the test's stack, longer than the whiteboard that calls it.
    uint32_t AddRef() override { return 2; }
    // Fixed counts mean no Release ever deletes the object, whatever the whiteboard does with its
    // references.
    uint32_t Release() override { return 1; }

    void OnWBLoginResult(int result) override {
        Record([&] { logins.push_back(result); });
    }
    void OnWBPageAdded(const whiteboard::PageInfo& page) override {
        Record([&] { pages.push_back(page.pageId); });
    }
    void OnWBStroke(const whiteboard::Stroke& s) override {
        // The copy is built before the lock is taken; a null text becomes an empty string.
        Stroke kept{s.strokeId,
                    s.pageId,
                    s.authorId,
                    s.kind,
                    std::vector<whiteboard::Point>(s.points, s.points + s.pointCount),
                    s.text ? std::u16string(s.text) : std::u16string()};
        Record([&] { strokes.push_back(std::move(kept)); });
    }
    void OnWBPageCleared(uint32_t pageId) override {
        Record([&] { cleared.push_back(pageId); });
    }
    void OnWBSynced() override {
        // Stores the stroke count at each sync, so a test can check there was a single sync after
        // a given number of strokes, e.g. {4}.
        Record([&] { syncedAfterStrokes.push_back(strokes.size()); });
    }
    void OnWBError(int status) override {
        Record([&] { errors.push_back(status); });
    }

    // Waits until `done` holds over what was recorded; false after the deadline.
    bool WaitUntil(const std::function<bool(const BoardEvents&)>& done,
                   std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before any wait and again after each notify; at
        // the deadline the result is its last value.
        return changed_.wait_for(lock, limit, [&] { return done(*this); });
    }
    template <class Read>
    auto Peek(Read&& read) {
        std::lock_guard lock(mutex_);
        return read(*this);
    }

    std::vector<int> logins;
    std::vector<uint32_t> pages;
    std::vector<Stroke> strokes;
    std::vector<uint32_t> cleared;
    std::vector<int> errors;
    std::vector<std::size_t> syncedAfterStrokes;  // the strokes held when the board was complete

private:
    template <class Change>
    void Record(Change&& change) {
        std::lock_guard lock(mutex_);
        // The change is made and every waiter is woken while the lock is held, so each WaitUntil
        // checks its predicate again against the new state.
        change();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

class WhiteboardOverKxServerTest : public MediaRoomFixture {
protected:
    // A member's whiteboard, logged in (or trying to) with its meeting login's WBDoc.
    struct Board {
        Login login;
        BoardEvents events;  // outlives the board that calls it
        // Declared after events, so members are destroyed in reverse order and the board goes
        // before the listener it calls.
        KXPtr<framework::MultiWhiteBoard> board;
        uint32_t Id() const { return static_cast<uint32_t>(login.member.userId); }
    };

    // The credential is a parameter rather than always the login's, so tests can log in with a
    // wrong one; snprintf cuts the link and credential to their fields' sizes.
    static FileServerConnection SessionOf(const Login& login, const std::string& credential) {
        FileServerConnection server;
        std::snprintf(server.link, sizeof server.link, "%s", login.whiteboard.link.c_str());
        server.appId = static_cast<uint16_t>(login.whiteboard.appId);
        server.roomId = kRoom;
        server.userId = static_cast<uint32_t>(login.member.userId);
        std::snprintf(server.credential, sizeof server.credential, "%s", credential.c_str());
        return server;
    }

    // Enters the room and starts the whiteboard's login; `helper` draws its pages when given.
    std::unique_ptr<Board> Open(const std::string& name, IMultiWBGraphicsHelper* helper = nullptr) {
        // Kept behind a unique_ptr so the Board never moves and &b->events, given to Login, stays
        // valid for the board's whole life.
        auto b = std::make_unique<Board>();
        b->login = Enter(name);
        b->board = KXPtr<framework::MultiWhiteBoard>::Attach(new framework::MultiWhiteBoard());
        // Initialize, the graphics helper and the meeting info are all set before Login starts the
        // session.
        EXPECT_EQ(b->board->Initialize(nullptr), KX_OK);
        EXPECT_EQ(b->board->SetGraphicsHelper(helper), KX_OK);
        EXPECT_EQ(b->board->SetMeetingInfo(kRoom, u"Media room"), KX_OK);
        EXPECT_EQ(b->board->Login(b->Id(), 2, SessionOf(b->login, b->login.whiteboard.credential),
                                  &b->events),
                  KX_OK);
        return b;
    }
    // ... and waits for its login and the first page.
    std::unique_ptr<Board> Arrive(const std::string& name,
                                  IMultiWBGraphicsHelper* helper = nullptr) {
        auto b = Open(name, helper);
        // Returns only once both a login result and the first page have come in.
        EXPECT_TRUE(b->events.WaitUntil(
            [](const BoardEvents& e) { return !e.logins.empty() && !e.pages.empty(); }));
        // The only login result must be 0, a success.
        EXPECT_EQ(b->events.Peek([](const BoardEvents& e) { return e.logins; }),
                  std::vector<int>{0});
        return b;
    }
    // At least count, so strokes beyond the expected number still satisfy the wait.
    static bool WaitForStrokes(Board& b, std::size_t count) {
        return b.events.WaitUntil(
            [count](const BoardEvents& e) { return e.strokes.size() >= count; });
    }

    whiteboard::Stroke Shape(uint32_t page, int32_t kind, uint32_t argb,
                             std::vector<whiteboard::Point> points) {
        // Every stroke here is 5 wide and placed on the given page.
        return shapes_.Shape(kind, argb, 5, std::move(points), page);
    }

    static std::vector<uint8_t> Render(framework::MultiWhiteBoard& board, uint32_t page) {
        // Pages are rendered at half the canvas size with a tight stride of 640*4 bytes.
        std::vector<uint8_t> picture(640 * 360 * 4);
        EXPECT_EQ(board.RenderPage(page, 640, 360, picture.data(), 640 * 4), KX_OK);
        return picture;
    }
    static std::vector<whiteboard::PageInfo> Pages(framework::MultiWhiteBoard& board) {
        std::vector<whiteboard::PageInfo> pages(8);
        // GetPages fills at most 8 entries and returns how many it filled, and the vector is cut
        // down to that count.
        pages.resize(static_cast<std::size_t>(board.GetPages(pages.data(), 8)));
        return pages;
    }

    wbtest::StrokeShapes shapes_;
};

bool SamePages(const std::vector<whiteboard::PageInfo>& a,
               const std::vector<whiteboard::PageInfo>& b) {
    // The four-iterator std::equal also gives false when the lists differ in length; page id,
    // index and stroke count must all match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.pageId == y.pageId && x.index == y.index && x.strokeCount == y.strokeCount;
    });
}

TEST_F(WhiteboardOverKxServerTest, StrokesDrawnOnOneBoardReachTheOthersAndALateJoiner) {
    auto helper =
        KXPtr<framework::MultiWBGraphicsHelper>::Attach(new framework::MultiWBGraphicsHelper());
    // Only Alice's board gets the graphics helper, so the rendering check below compares drawing
    // with and without it.
    auto alice = Arrive("alice", helper.Get());
    auto bob = Arrive("bob");
    // A zero app id means the login answer had no whiteboard details.
    ASSERT_NE(alice->login.whiteboard.appId, 0) << "no WBDoc in the login answer";

    whiteboard::Stroke text = Shape(1, whiteboard::kStrokeText, 0xFF202020, {{100, 650}});
    text.text = u"Plan \u00e9t\u00e9";
    text.width = 48;
    ASSERT_EQ(alice->board->Draw(
                  Shape(1, whiteboard::kStrokeLine, 0xFFFF0000, {{0, 0}, {640, 200}, {1280, 720}})),
              KX_OK);
    ASSERT_EQ(alice->board->Draw(text), KX_OK);
    ASSERT_EQ(bob->board->Draw(
                  Shape(1, whiteboard::kStrokeRectangle, 0xFF0000FF, {{200, 100}, {500, 400}})),
              KX_OK);
    ASSERT_EQ(bob->board->AddPage(), KX_OK);
    // Bob waits until the second page exists before drawing the ellipse on page 2.
    ASSERT_TRUE(bob->events.WaitUntil([](const BoardEvents& e) { return e.pages.size() == 2; }));
    ASSERT_EQ(bob->board->Draw(
                  Shape(2, whiteboard::kStrokeEllipse, 0xFF00AA00, {{300, 300}, {900, 500}})),
              KX_OK);
    // Four strokes in all: the line, the text and the rectangle on page 1, and the ellipse on page
    // 2.
    for (Board* b : {alice.get(), bob.get()}) {
        ASSERT_TRUE(WaitForStrokes(*b, 4));
        ASSERT_TRUE(b->events.WaitUntil([](const BoardEvents& e) { return e.pages.size() == 2; }));
    }

    // Both hold the same board, strokes in the server's order with their authors.
    const auto strokesOf = [](Board& b) {
        return b.events.Peek([](auto& e) { return e.strokes; });
    };
    const std::vector<BoardEvents::Stroke> seenByAlice = strokesOf(*alice);
    const std::vector<BoardEvents::Stroke> seenByBob = strokesOf(*bob);
    ASSERT_EQ(seenByAlice.size(), 4u);
    // Index by index the two lists agree on id, author and kind, so both boards got the strokes in
    // one order.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seenByAlice[i].strokeId, seenByBob[i].strokeId);
        EXPECT_EQ(seenByAlice[i].authorId, seenByBob[i].authorId);
        EXPECT_EQ(seenByAlice[i].kind, seenByBob[i].kind);
    }
    const auto onSecond = std::find_if(seenByBob.begin(), seenByBob.end(),
                                       [](const auto& s) { return s.pageId == 2; });
    ASSERT_NE(onSecond, seenByBob.end());
    EXPECT_EQ(onSecond->authorId, bob->Id());
    EXPECT_EQ(onSecond->kind, whiteboard::kStrokeEllipse);
    const auto textStroke = std::find_if(seenByBob.begin(), seenByBob.end(), [](const auto& s) {
        return s.kind == whiteboard::kStrokeText;
    });
    ASSERT_NE(textStroke, seenByBob.end());
    EXPECT_EQ(textStroke->text, u"Plan \u00e9t\u00e9");
    EXPECT_EQ(textStroke->authorId, alice->Id());
    const std::vector<whiteboard::PageInfo> pages = Pages(*alice->board);
    ASSERT_EQ(pages.size(), 2u);
    // Page 1 holds the line, the text and the rectangle; page 2 holds the ellipse.
    EXPECT_EQ(pages[0].strokeCount, 3);
    EXPECT_EQ(pages[1].strokeCount, 1);
    EXPECT_TRUE(SamePages(pages, Pages(*bob->board)));

    // A page draws the same on both (one through the helper, one without); the line is red.
    const std::vector<uint8_t> first = Render(*alice->board, 1);
    EXPECT_EQ(first, Render(*bob->board, 1));
    EXPECT_NE(first, Render(*bob->board, 2));
    uint32_t onTheLine = 0;
    // Pixel (480,230) of the half-size picture is canvas (960,460), on the line's second segment:
    // 200 + (960-640)*520/640 = 460.
    std::memcpy(&onTheLine, &first[(230 * 640 + 480) * 4], 4);
    EXPECT_EQ(onTheLine, 0xFFFF0000u);

    // A third who logs in later gets every page and stroke.
    auto carol = Arrive("carol");
    ASSERT_TRUE(WaitForStrokes(*carol, 4));
    EXPECT_TRUE(carol->events.WaitUntil([](const BoardEvents& e) { return e.pages.size() == 2; }));
    EXPECT_TRUE(SamePages(Pages(*carol->board), pages));
    EXPECT_EQ(Render(*carol->board, 1), first);
    // The board is told complete once, after everything drawn before the login.
    EXPECT_TRUE(carol->events.WaitUntil(
        [](const BoardEvents& e) { return e.syncedAfterStrokes == std::vector<std::size_t>{4}; }));

    // A cleared page is cleared everywhere.
    ASSERT_EQ(carol->board->ClearPage(1), KX_OK);
    for (Board* b : {alice.get(), bob.get(), carol.get()}) {
        EXPECT_TRUE(b->events.WaitUntil([](const BoardEvents& e) { return !e.cleared.empty(); }));
        EXPECT_EQ(Pages(*b->board)[0].strokeCount, 0);
    }
    // Every byte 0xFF is opaque white over the whole page.
    std::vector<uint8_t> white(640 * 360 * 4, 0xFF);
    EXPECT_EQ(Render(*alice->board, 1), white);
}

TEST_F(WhiteboardOverKxServerTest, WithoutItsRightARequestIsRefusedAndSendsNothing) {
    auto alice = Arrive("alice");
    auto bob = Arrive("bob");
    // A fresh board holds all three rights.
    const uint32_t all = whiteboard::kRightMark | whiteboard::kRightCreate | whiteboard::kRightSave;
    EXPECT_EQ(alice->board->GetRights(), all);
    // Removing mark leaves create and save, and without mark both drawing and clearing are denied.
    ASSERT_EQ(alice->board->SetRights(whiteboard::kRightMark, whiteboard::kRightsRemove), KX_OK);
    EXPECT_EQ(alice->board->GetRights(), whiteboard::kRightCreate | whiteboard::kRightSave);
    EXPECT_EQ(alice->board->Draw(Shape(1, whiteboard::kStrokeLine, 0xFF000000, {{0, 0}, {9, 9}})),
              KX_E_ACCESSDENIED);
    EXPECT_EQ(alice->board->ClearPage(1), KX_E_ACCESSDENIED);
    // Setting mark replaces the rights with mark alone, so create is gone and AddPage is denied.
    ASSERT_EQ(alice->board->SetRights(whiteboard::kRightMark, whiteboard::kRightsSet), KX_OK);
    EXPECT_EQ(alice->board->AddPage(), KX_E_ACCESSDENIED);
    // A stroke the server would refuse is not sent either.
    EXPECT_EQ(alice->board->Draw(Shape(1, whiteboard::kStrokeLine, 0xFF000000, {{0, 0}})),
              KX_E_INVALIDARG);
    EXPECT_EQ(alice->board->SetRights(0, 7), KX_E_INVALIDARG);

    // Bob's stroke is the first anybody gets: nothing of Alice's went before it.
    ASSERT_EQ(bob->board->Draw(Shape(1, whiteboard::kStrokeLine, 0xFF000000, {{1, 1}, {2, 2}})),
              KX_OK);
    ASSERT_TRUE(WaitForStrokes(*alice, 1));
    ASSERT_TRUE(WaitForStrokes(*bob, 1));
    for (Board* b : {alice.get(), bob.get()}) {
        // The checks run under the board's lock, so no callback changes the record while it is
        // read.
        b->events.Peek([&](const BoardEvents& e) {
            EXPECT_EQ(e.strokes.size(), 1u);
            // The first stroke anyone gets is Bob's, so none of Alice's refused calls reached the
            // server.
            EXPECT_EQ(e.strokes[0].authorId, bob->Id());
            EXPECT_EQ(e.pages.size(), 1u);
            EXPECT_TRUE(e.cleared.empty());
            EXPECT_TRUE(e.errors.empty());
            return 0;
        });
    }
    // With the right back, Alice draws.
    ASSERT_EQ(alice->board->SetRights(whiteboard::kRightCreate, whiteboard::kRightsAdd), KX_OK);
    ASSERT_EQ(alice->board->AddPage(), KX_OK);
    EXPECT_TRUE(bob->events.WaitUntil([](const BoardEvents& e) { return e.pages.size() == 2; }));
}

TEST_F(WhiteboardOverKxServerTest, LoginFailuresAndALostSessionReachTheListener) {
    const Login alice = Enter("alice");
    auto board = KXPtr<framework::MultiWhiteBoard>::Attach(new framework::MultiWhiteBoard());
    ASSERT_EQ(board->Initialize(nullptr), KX_OK);

    // A listener that is not a whiteboard listener is refused at once.
    struct Plain final : IKXUnknown {
        // Plain refuses every interface, so Login turns it away at once with no callback.
        KXRESULT QueryInterface(const Guid&, void** out) override {
            *out = nullptr;
            return KX_E_NOINTERFACE;
        }
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return 1; }
    } plain;
    const FileServerConnection good = SessionOf(alice, alice.whiteboard.credential);
    EXPECT_EQ(board->Login(alice.member.userId, 2, good, &plain), KX_E_NOINTERFACE);
    BoardEvents events;
    // A credential that is not a GUID is refused before any connection is made.
    EXPECT_EQ(board->Login(alice.member.userId, 2, SessionOf(alice, "not a guid"), &events),
              KX_E_INVALIDARG);

    // The media relay's credential is not the whiteboard's: the server refuses with status 2.
    ASSERT_EQ(
        board->Login(alice.member.userId, 2, SessionOf(alice, alice.media.credential), &events),
        KX_OK);
    ASSERT_TRUE(events.WaitUntil([](const BoardEvents& e) { return !e.logins.empty(); }));
    EXPECT_EQ(events.Peek([](const BoardEvents& e) { return e.logins; }), std::vector<int>{2});
    // After a failed login the board will not draw.
    EXPECT_EQ(board->Draw(Shape(1, whiteboard::kStrokeLine, 0xFF000000, {{0, 0}, {9, 9}})),
              KX_E_FAIL);

    // Nothing listens: a negative result.
    BoardEvents nowhere;
    FileServerConnection closed = good;
    // Nothing listens on loopback port 1, so the connection fails and the login result is
    // negative.
    std::snprintf(closed.link, sizeof closed.link, "tcp:127.0.0.1:1;");
    ASSERT_EQ(board->Login(alice.member.userId, 2, closed, &nowhere), KX_OK);
    ASSERT_TRUE(nowhere.WaitUntil([](const BoardEvents& e) { return !e.logins.empty(); }));
    EXPECT_LT(nowhere.Peek([](const BoardEvents& e) { return e.logins[0]; }), 0);

    // A good login, then the user leaves the room: the session ends, which the listener hears.
    BoardEvents present;
    // The same board logs in again with a new listener after the failed attempts.
    ASSERT_EQ(board->Login(alice.member.userId, 2, good, &present), KX_OK);
    ASSERT_TRUE(present.WaitUntil([](const BoardEvents& e) { return !e.pages.empty(); }));
    // Sent on the member's meeting connection, not on the whiteboard session.
    alice.member.meeting->Send("<cmd id=\"6505\" />");
    ASSERT_TRUE(present.WaitUntil([](const BoardEvents& e) { return !e.errors.empty(); }));
    // The lost session shows up as a negative error while the only login result stays 0.
    EXPECT_LT(present.Peek([](const BoardEvents& e) { return e.errors[0]; }), 0);
    EXPECT_EQ(present.Peek([](const BoardEvents& e) { return e.logins; }), std::vector<int>{0});
    // Logout still succeeds after the session was lost.
    EXPECT_EQ(board->Logout(), KX_OK);
}

TEST(MultiWhiteBoardTest, TheWorkFolderIsTheGivenOneAndIsMade) {
    testsupport::TempDir dir;
    auto board = KXPtr<framework::MultiWhiteBoard>::Attach(new framework::MultiWhiteBoard());
    // The meeting hands its work folder with the whiteboard's sub-folder and a separator.
    const std::u16string folder =
        WBASELIB::FromUtf8((dir.Path() / "meeting" / "~kxwb.tmp").string() + "/");
    ASSERT_EQ(board->SetWorkFolder(folder.c_str()), KX_OK);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "meeting" / "~kxwb.tmp"));
    // The sub-folder is not added a second time inside the given one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "meeting" / "~kxwb.tmp" / "~kxwb.tmp"));
    // Appending "" gives the path its trailing separator.
    EXPECT_EQ(board->WorkFolder(), dir.Path() / "meeting" / "~kxwb.tmp" / "");
    // An empty folder is refused.
    EXPECT_EQ(board->SetWorkFolder(u""), KX_E_INVALIDARG);
    // Before Initialize the user has no rights; Initialize gives mark, create and save.
    EXPECT_EQ(board->GetRights(), 0u);
    ASSERT_EQ(board->Initialize(nullptr), KX_OK);
    // 7 is mark, create and save together, the same set checked in the rights test.
    EXPECT_EQ(board->GetRights(), 7u);
    // A page the board does not hold draws nothing.
    std::vector<uint8_t> picture(16 * 16 * 4);
    // With no login no page is held, so page 1 cannot be drawn.
    EXPECT_EQ(board->RenderPage(1, 16, 16, picture.data(), 64), KX_E_INVALIDARG);
}

}  // namespace
}  // namespace kxserver::test
