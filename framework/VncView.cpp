/*
 * Runs a stand-alone screen viewer: Start drops any earlier session, adds one render to the render
 * manager, then opens a fresh KspConnection and MediaProcessor that receive the viewed user's
 * screen into that render. Connection statuses reach OnKspStatus and become VNC events for the
 * sink, and the render's pictures reach OnPicture, which reports the first one per Start and
 * forwards each to the user's callback. mutex_ guards the session fields and the sink, and
 * pictureMutex_ guards the user's callback. Stop takes the session fields out under the lock and
 * tears them down outside it, so it can run any number of times.
 */
#include "VncView.h"

#include <cstring>
#include <string>

#include "KspConnection.h"
#include "MediaProcessor.h"
#include "base/Trace.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;

// Reads at most `room` bytes and stops at the first NUL, so a field filled to its end without a
// terminator is still read within its bounds.
std::string TextOf(const char* field, std::size_t room) {
    return std::string(field, strnlen(field, room));
}

}  // namespace

VncView::VncView() : renders_(KXPtr<VNCRenderManager>::Attach(new VNCRenderManager())) {}

VncView::~VncView() {
    Stop();
}

KXRESULT VncView::QueryInterface(const Guid& iid, void** out) {
    return OfferBoth<IVncView, IVideoViewFrames>(IID_IVncView, IID_IVideoViewFrames, iid, out);
}

int VncView::Initialize(IVncEventSink* sink) {
    std::lock_guard lock(mutex_);
    sink_ = sink;
    return kOk;
}

int VncView::Start(const VncConnection& connection, const VncViewParam& param) {
    const std::string link = TextOf(connection.link, sizeof connection.link);
    KX_TRACE("VncView::Start %s room %u user %u viewing %u.\n", link.c_str(), connection.roomId,
             connection.userId, connection.viewedUserId);
    // A repeated Start replaces the running session instead of keeping its connection and render
    // alive.
    Stop();
    uint32_t renderId = 0;
    // Nothing is opened yet, so a failed AddRender2 leaves nothing to undo.
    if (renders_->AddRender2(param, &renderId) != 0)
        return kFailed;
    renders_->SetPictureCallback(renderId, this, &VncView::OnPicture);
    auto ksp = KXPtr<IKspConnection>::Attach(new KspConnection());
    auto processor = KXPtr<IMediaProcessor>::Attach(new MediaProcessor(nullptr));
    {
        std::lock_guard lock(mutex_);
        param_ = param;
        renderId_ = renderId;
        connection_ = ksp;
        processor_ = processor;
    }
    // Reset so that the new session reports its first picture again.
    firstPicture_ = true;
    // The sink is set before Connect so that statuses raised during or right after connecting
    // reach the view.
    ksp->SetSink(this);
    const std::string viewed = std::to_string(connection.viewedUserId);
    const std::string credential = TextOf(connection.credential, sizeof connection.credential);
    // The subscription waits for the session to be joined.
    if (ksp->Connect(link.c_str(), connection.appId, connection.roomId, connection.userId,
                     credential.c_str()) != 0 ||
        processor->Initialize(nullptr, nullptr, renders_.Get(), ksp.Get(), nullptr) != 0 ||
        processor->StartRecvMedia2(viewed.c_str(), kMediaTypeScreen, kLocalScreenUser, renderId,
                                   0) != 0) {
        KX_TRACE("VncView::Start the session cannot be opened.\n");
        // The fields were stored above, so Stop closes the connection, uninitializes the processor
        // and removes the render whichever of the three calls failed.
        Stop();
        return kFailed;
    }
    return kOk;
}

int VncView::SetViewParam(const VncViewParam& param) {
    uint32_t renderId = 0;
    {
        std::lock_guard lock(mutex_);
        param_ = param;
        renderId = renderId_;
    }
    // Before Start or after Stop there is no render, and only param_ changes.
    if (renderId)
        renders_->SetRender(renderId, param);
    return kOk;
}

VncViewParam VncView::ViewParam() {
    std::lock_guard lock(mutex_);
    return param_;
}

int VncView::Stop() {
    KXPtr<IKspConnection> connection;
    KXPtr<IMediaProcessor> processor;
    uint32_t renderId = 0;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        processor = std::move(processor_);
        // Zeroing renderId_ makes a second Stop, such as the destructor's after an explicit one,
        // find nothing to remove.
        renderId = std::exchange(renderId_, 0);
    }
    // The sink is cleared first so the closing connection reports nothing more, and the processor
    // is uninitialized before the connection it reads from closes.
    if (connection)
        connection->SetSink(nullptr);
    if (processor)
        processor->Uninitialize();
    if (connection)
        connection->Close();
    if (renderId)
        renders_->RemoveRender(renderId);
    return kOk;
}

void VncView::OnKspStatus(int status) {
    KX_TRACE("VncView::OnKspStatus %d.\n", status);
    if (status == kKspStatusLost)
        Notify(kVncEventReconnect, status);
    else if (status == kKspStatusRefused || status == kKspStatusFailed)
        Notify(kVncEventFailed, status);
    else if (status == kKspStatusConnected)
        Notify(kVncEventStarted, 0);
}

void VncView::Notify(int event, int value) {
    // The sink is called outside the lock, so it may call back into the view, such as Stop,
    // without blocking on mutex_.
    IVncEventSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink->OnVncEvent(event, value);
}

void VncView::OnPicture(void* context, const VncPicture& picture) {
    auto* view = static_cast<VncView*>(context);
    // The exchange lets only one picture per Start raise kVncEventFirstPicture, even if pictures
    // come from several threads.
    if (view->firstPicture_.exchange(false))
        view->Notify(kVncEventFirstPicture, 0);
    // Because SetPictureCallback takes the same mutex, once it returns on another thread the old
    // callback is no longer running; being recursive, the callback may replace itself.
    std::lock_guard calling(view->pictureMutex_);
    if (view->pictureCallback_)
        view->pictureCallback_(view->pictureContext_, picture);
}

int VncView::SetPictureCallback(void* context, VncPictureCallback callback) {
    std::lock_guard calling(pictureMutex_);
    pictureContext_ = callback ? context : nullptr;
    pictureCallback_ = callback;
    return kOk;
}

uint32_t VncView::RenderId() {
    std::lock_guard lock(mutex_);
    return renderId_;
}

int VncView::DeliverFrame(uint32_t, const VideoFrame& frame) {
    const uint32_t renderId = RenderId();
    // The given render id is ignored; without a started render the call fails.
    return renderId ? renders_->DeliverFrame(renderId, frame) : kFailed;
}

int VncView::GetLastFrame(uint32_t, uint8_t* buffer, uint32_t size, int32_t* width, int32_t* height,
                          uint64_t* frameCount) {
    const uint32_t renderId = RenderId();
    return renderId ? renders_->GetLastFrame(renderId, buffer, size, width, height, frameCount)
                    : kFailed;
}

}  // namespace kx::framework
