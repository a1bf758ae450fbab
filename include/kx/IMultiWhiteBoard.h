#pragma once

#include <cstdint>

#include "kx/IFileManager.h"
#include "kx/IKXUnknown.h"

namespace kx {

// The meeting's shared multi-page whiteboard: pages and strokes kept and relayed by the
// whiteboard server ("WBDoc", server kind 6). The graphics helper draws a page into an ARGB
// picture.
inline constexpr Guid CLSID_MultiWhiteBoard = MakeGuid("{DEEB95A4-4E68-4968-9CFE-90C3FCE6FAF4}");
inline constexpr Guid IID_IMultiWhiteBoard = MakeGuid("{175FF232-B605-4B66-9704-570BE74DAF64}");
inline constexpr Guid CLSID_MultiWBGraphicsHelper =
    MakeGuid("{DEEB95A4-4E68-4968-9CFE-90C0F1E2F3E4}");
inline constexpr Guid IID_IMultiWBGraphicsHelper =
    MakeGuid("{175FF232-B605-4B66-9704-172B374D5F64}");
// Asked of the listener handed to the whiteboard's login.
inline constexpr Guid IID_IMultiWhiteBoardNotify =
    MakeGuid("{6A0E3F52-9C1B-4D27-8E64-2F5B7A9C1D03}");

namespace whiteboard {

// Every page is drawn on this canvas; points are canvas pixels.
inline constexpr int32_t kPageWidth = 1280;
inline constexpr int32_t kPageHeight = 720;

// Kinds of strokes.
inline constexpr int32_t kStrokeLine = 1;       // a polyline through the points
inline constexpr int32_t kStrokeRectangle = 2;  // corners: the first two points
inline constexpr int32_t kStrokeEllipse = 3;    // bounding box: the first two points
inline constexpr int32_t kStrokeText = 4;       // text whose baseline starts at the first point

// The whiteboard rights (SetRights): 0x1 mark (draw), 0x2 create pages, 0x4 save.
inline constexpr uint32_t kRightMark = 0x1;
inline constexpr uint32_t kRightCreate = 0x2;
inline constexpr uint32_t kRightSave = 0x4;
// How SetRights applies a mask.
inline constexpr int kRightsSet = 0;
inline constexpr int kRightsRemove = 1;
inline constexpr int kRightsAdd = 2;

inline constexpr int kMaxStrokePoints = 4096;
inline constexpr int kMaxTextLength = 512;  // UTF-16 units

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// One stroke; ids are handed out by the server, in the order every client draws them.
struct Stroke {
    uint32_t strokeId = 0;
    uint32_t pageId = 0;
    uint32_t authorId = 0;
    int32_t kind = kStrokeLine;
    uint32_t argb = 0xFF000000;  // colour, alpha in the top byte
    int32_t width = 2;           // line width, or the text's size in pixels
    const Point* points = nullptr;
    int32_t pointCount = 0;
    const char16_t* text = nullptr;  // kStrokeText only; zero-terminated
};

struct PageInfo {
    uint32_t pageId = 0;
    int32_t index = 0;  // 0-based position among the pages
    int32_t strokeCount = 0;
};

}  // namespace whiteboard

// What the whiteboard tells its listener, on the whiteboard's own thread.
class IMultiWhiteBoardNotify : public IKXUnknown {
public:
    // 0 when logged in; otherwise the server's refusal (or a transport failure, negative).
    virtual void OnWBLoginResult(int result) = 0;
    virtual void OnWBPageAdded(const whiteboard::PageInfo& page) = 0;
    virtual void OnWBStroke(const whiteboard::Stroke& stroke) = 0;
    virtual void OnWBPageCleared(uint32_t pageId) = 0;
    // The board a login brought is complete: the pages and strokes before this were drawn
    // before the user came; those after it are new.
    virtual void OnWBSynced() = 0;
    // A request the server refused (its status), or the session ended (negative).
    virtual void OnWBError(int status) = 0;

protected:
    ~IMultiWhiteBoardNotify() = default;
};

// Draws pages.
class IMultiWBGraphicsHelper : public IKXUnknown {
public:
    // Draws `count` strokes on a white page of width x height pixels, scaled from the page
    // canvas, into `argb` (32-bit pixels, `stride` bytes a row).
    virtual int RenderStrokes(const whiteboard::Stroke* strokes, int count, int32_t width,
                              int32_t height, uint8_t* argb, int32_t stride) = 0;

protected:
    ~IMultiWBGraphicsHelper() = default;
};

class IMultiWhiteBoard : public IKXUnknown {
public:
    // The file manager of the meeting (documents shown as pages join through it).
    virtual int Initialize(IFileManager* fileManager) = 0;
    virtual int SetGraphicsHelper(IMultiWBGraphicsHelper* helper) = 0;
    // Where the whiteboard keeps its files (UTF-16 path).
    virtual int SetWorkFolder(const char16_t* folder) = 0;
    virtual int SetMeetingInfo(uint32_t roomId, const char16_t* roomName) = 0;
    // Starts the login of `userId` (kind 2: a meeting participant); the answer comes as
    // OnWBLoginResult to `listener`, which must offer IID_IMultiWhiteBoardNotify.
    virtual int Login(uint32_t userId, int kind, const FileServerConnection& server,
                      IKXUnknown* listener) = 0;
    virtual int Logout() = 0;
    // mode: whiteboard::kRightsSet, kRightsRemove or kRightsAdd.
    virtual int SetRights(uint32_t mask, int mode) = 0;
    virtual uint32_t GetRights() = 0;

    // Requests; the server's answer comes as the listener's events to every participant. A
    // request without its right (Draw and ClearPage need kRightMark, AddPage kRightCreate)
    // answers KX_E_ACCESSDENIED and sends nothing.
    virtual int AddPage() = 0;
    virtual int Draw(const whiteboard::Stroke& stroke) = 0;
    virtual int ClearPage(uint32_t pageId) = 0;

    // Fills up to `room` pages; answers how many there are.
    virtual int GetPages(whiteboard::PageInfo* pages, int room) = 0;
    // Draws page `pageId` as the graphics helper does, into `argb` (width x height, `stride`).
    virtual int RenderPage(uint32_t pageId, int32_t width, int32_t height, uint8_t* argb,
                           int32_t stride) = 0;

protected:
    ~IMultiWhiteBoard() = default;
};

}  // namespace kx
