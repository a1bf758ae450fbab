/*
 * Simulates a camera from the device profile: the cameras are read again at each question,
 * OpenDevice binds the component to one of them, and SetVideoParam and EnableCapture together
 * decide whether a paced thread runs. UpdateCapture compares what should run with what was
 * started, then starts or stops that thread; each tick of CaptureLoop draws the camera's test
 * pattern into an I420 picture, blends the overlay texts into its luma and hands the frame to
 * every sink. The device calls are recorded in the journal before their arguments are checked, so
 * refused calls show up too. The camera, parameters, enable flag, running setup and overlays share
 * mutex_.
 */
#include "VideoCapture.h"

#include <algorithm>
#include <cstring>

#include "PictureFrame.h"
#include "base/TextConv.h"
#include "base/Trace.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;

// Copies `text` into a zero-terminated field of `length` units, cut to fit.
void CopyText(const WBASELIB::WString& text, char16_t* field, int length) {
    // A zero or negative length leaves the field untouched; otherwise one unit is kept for the
    // terminator, so a 10-unit text in a field of length 4 keeps 3 units and a zero at index 3.
    if (length <= 0)
        return;
    const std::size_t count = std::min<std::size_t>(text.size(), length - 1);
    std::memcpy(field, text.data(), count * sizeof(char16_t));
    field[count] = 0;
}

bool ValidSide(int side) {
    // Sides must be even and from 16 to 4096: 640 passes, while 641 and 8 are refused.
    return side % 2 == 0 && side >= VideoCapture::kMinSide && side <= VideoCapture::kMaxSide;
}

// Reads a zero-terminated text of at most `limit` units (the rest is left out).
WBASELIB::WString BoundedText(const char16_t* text, std::size_t limit) {
    WBASELIB::WString out;
    // Stops at the first zero or after limit units, whichever comes first, so a text with no
    // terminator within the limit is read only up to the limit.
    for (std::size_t i = 0; text[i] && i < limit; ++i)
        out.push_back(text[i]);
    return out;
}

// The luma of a colour word 0x00BBGGRR.
uint8_t ColourLuma(uint32_t colour) {
    // Red is the low byte, so 0x0000FF gives ToYuv(255, 0, 0); only the luma is kept because
    // overlays are blended into the Y plane alone.
    return media::ToYuv(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF).y;
}

// Where a text of `extent` pixels starts on a side of `side` pixels: `anchor` −1 puts it at
// the far edge, otherwise at that position, `margin` pixels in from the edge either way.
int Place(int anchor, int margin, int extent, int side) {
    // With side 640, extent 100 and margin 8, anchor −1 gives 532, so the text ends 8 pixels from
    // the right; anchor 20 gives 28.
    return anchor == -1 ? side - extent - margin : anchor + margin;
}

}  // namespace

VideoCapture::VideoCapture(std::shared_ptr<DeviceProfileSource> profiles)
    : profiles_(std::move(profiles)),
      renderManager_(KXPtr<VideoRenderManager>::Attach(new VideoRenderManager())) {}

VideoCapture::~VideoCapture() {
    // The thread is stopped first so CaptureLoop does not run against members being destroyed.
    capture_.Stop();
}

KXRESULT VideoCapture::QueryInterface(const Guid& iid, void** out) {
    // The camera's render manager is its own object, handed out from here.
    if (iid == IID_IVideoRenderManager)
        return renderManager_->QueryInterface(iid, out);
    return OfferBoth<IVideoCapture, IDeviceJournal>(IID_IVideoCapture, IID_IDeviceJournal, iid,
                                                    out);
}

std::vector<CameraEntry> VideoCapture::ReadCameras() {
    return profiles_->Read().cameras;
}

int VideoCapture::NotifyCapDeviceChange() {
    journal_.Record("NotifyCapDeviceChange()");
    // The result is dropped: cameras are read again at every later question, so there is nothing
    // to refresh.
    ReadCameras();
    return kOk;
}

int VideoCapture::GetDeviceCount() {
    journal_.Record("GetDeviceCount()");
    return static_cast<int>(ReadCameras().size());
}

int VideoCapture::GetDevices(VideoDeviceInfo* table, int room) {
    journal_.Record("GetDevices(%d)", room);
    // A room of 0 with a null table is allowed, so a caller can learn the count first; a negative
    // room, or a null table with room, is refused.
    if (room < 0 || (room > 0 && !table))
        return kFailed;
    const std::vector<CameraEntry> cameras = ReadCameras();
    // With five cameras and room 2, two entries are filled and 5 is returned, so the caller can
    // see the table was too small.
    const std::size_t filled = std::min<std::size_t>(cameras.size(), room);
    for (std::size_t i = 0; i < filled; ++i) {
        // Each entry is reset before filling, so fields not copied from the profile are zero.
        table[i] = VideoDeviceInfo{};
        table[i].id = cameras[i].id;
        CopyText(cameras[i].path, table[i].path, kVideoDeviceTextLength);
        CopyText(cameras[i].name, table[i].name, kVideoDeviceTextLength);
    }
    return static_cast<int>(cameras.size());
}

int VideoCapture::OpenDevice(const VideoDeviceInfo& device) {
    journal_.Record("OpenDevice(%d)", device.id);
    const std::vector<CameraEntry> cameras = ReadCameras();
    // The profile is read before mutex_ is taken, so reading it does not hold up other calls.
    auto it = std::find_if(cameras.begin(), cameras.end(),
                           [&](const CameraEntry& camera) { return camera.id == device.id; });
    std::lock_guard lock(mutex_);
    // A component opens one camera once; a second OpenDevice fails even with the same id.
    if (camera_ || it == cameras.end()) {
        KX_TRACE("VideoCapture::OpenDevice camera %d cannot be opened.\n", device.id);
        return kFailed;
    }
    camera_ = *it;
    return kOk;
}

int VideoCapture::SetVideoParam(const VideoParam& param) {
    journal_.Record("SetVideoParam(camera %d,%dx%d,%d fps,profile %d,bit rate %d,mode %d,key %d)",
                    param.cameraId, param.width, param.height, param.captureFrameRate,
                    param.profile, param.bitRate, param.encoderMode, param.keyFrameInterval);
    // These checks need no state, so a bad parameter set is refused even before a camera is open;
    // 1 to 60 fps are allowed.
    if (!ValidSide(param.width) || !ValidSide(param.height) || param.captureFrameRate < 1 ||
        param.captureFrameRate > kMaxFrameRate) {
        KX_TRACE("VideoCapture::SetVideoParam %dx%d at %d fps is refused.\n", param.width,
                 param.height, param.captureFrameRate);
        return kFailed;
    }
    {
        std::lock_guard lock(mutex_);
        // Parameters are kept only for an opened camera.
        if (!camera_)
            return kFailed;
        param_ = param;
    }
    // Called after the lock is released, because UpdateCapture takes mutex_ itself and may start
    // or stop the thread.
    UpdateCapture();
    return kOk;
}

int VideoCapture::GetVideoParam(VideoParam* param) {
    journal_.Record("GetVideoParam()");
    std::lock_guard lock(mutex_);
    // Fails until a SetVideoParam has succeeded.
    if (!param || !param_)
        return kFailed;
    *param = *param_;
    return kOk;
}

int VideoCapture::EnableCapture(bool enable) {
    journal_.Record("EnableCapture(%d)", enable);
    {
        std::lock_guard lock(mutex_);
        if (!camera_)
            return kFailed;
        enabled_ = enable;
    }
    UpdateCapture();
    return kOk;
}

int VideoCapture::GetVideoInputCount() {
    journal_.Record("GetVideoInputCount()");
    std::lock_guard lock(mutex_);
    return camera_ ? static_cast<int>(camera_->inputs.size()) : kFailed;
}

int VideoCapture::GetVideoInputInfo(int index, char16_t* name, int length) {
    journal_.Record("GetVideoInputInfo(%d,%d)", index, length);
    if (!name || length <= 0)
        return kFailed;
    // The name is emptied first, so a bad index still leaves a valid empty text.
    name[0] = 0;
    std::lock_guard lock(mutex_);
    if (!camera_ || index < 0 || static_cast<std::size_t>(index) >= camera_->inputs.size())
        return kFailed;
    CopyText(camera_->inputs[index], name, length);
    return kOk;
}

int VideoCapture::ShowPropertyPage(intptr_t window) {
    journal_.Record("ShowPropertyPage(%jd)", static_cast<intmax_t>(window));
    std::lock_guard lock(mutex_);
    // Only reports whether a camera is open; nothing is shown.
    return camera_ ? kOk : kFailed;
}

int VideoCapture::DrawOverlayText(int slot, const char16_t* text, uint32_t colour, int fontSize,
                                  int margin, int x, int y) {
    // A null text is treated like an empty one, which clears the slot; longer texts keep their
    // first kMaxOverlayText units.
    const WBASELIB::WString shown = text ? BoundedText(text, kMaxOverlayText) : u"";
    const std::string utf8 = WBASELIB::ToUtf8(shown);
    journal_.Record("DrawOverlayText(%d,%s,%06x,%d,%d,%d,%d)", slot, text ? utf8.c_str() : "none",
                    colour, fontSize, margin, x, y);
    if (slot < 0 || slot >= kOverlaySlots)
        return kFailed;
    Overlay overlay;
    // The mask is rendered before mutex_ is taken, so text layout does not block the capture
    // thread.
    if (!shown.empty()) {
        overlay.mask =
            std::make_shared<const media::AlphaMask>(media::RenderTextMask(utf8, fontSize));
        overlay.luma = ColourLuma(colour);
        overlay.margin = std::clamp(margin, 0, kMaxSide);
        // Positions are held to −1..kMaxSide, so −5 also means the far edge and 5000 becomes 4096.
        overlay.x = std::clamp(x, -1, kMaxSide);
        overlay.y = std::clamp(y, -1, kMaxSide);
    }
    std::lock_guard lock(mutex_);
    if (!camera_)
        return kFailed;
    // A set mask replaces the slot's overlay; an empty text removes the slot.
    if (overlay.mask)
        overlays_[slot] = std::move(overlay);
    else
        overlays_.erase(slot);
    return kOk;
}

int VideoCapture::AddFrameSink(IVideoFrameSink* sink) {
    journal_.Record("AddFrameSink()");
    return sinks_.Add(sink) ? kOk : kFailed;
}

int VideoCapture::RemoveFrameSink(IVideoFrameSink* sink) {
    journal_.Record("RemoveFrameSink()");
    return sinks_.Remove(sink) ? kOk : kFailed;
}

void VideoCapture::UpdateCapture() {
    std::optional<CaptureSetup> wanted;
    {
        std::lock_guard lock(mutex_);
        if (camera_ && param_ && enabled_) {
            wanted =
                CaptureSetup{camera_->id, param_->width, param_->height, param_->captureFrameRate};
        }
        auto same = [](const CaptureSetup& a, const CaptureSetup& b) {
            return a.width == b.width && a.height == b.height && a.frameRate == b.frameRate;
        };
        // Only size and frame rate are compared: the camera id cannot change, since OpenDevice
        // refuses once camera_ is set. Equal setups, or none wanted and none running, leave the
        // thread alone.
        if (wanted.has_value() == running_.has_value() && (!wanted || same(*wanted, *running_))) {
            return;  // the thread already runs as wanted (or nothing runs, as wanted)
        }
        // running_ is updated under the lock, so a racing UpdateCapture compares against the new
        // state.
        running_ = wanted;
    }
    if (!wanted) {
        capture_.Stop();
        return;
    }
    // The setup is copied into the closure, so the thread keeps it even if param_ changes; a later
    // change comes back through UpdateCapture.
    capture_.Start([this, setup = *wanted](PacedThread& thread) { CaptureLoop(thread, setup); });
}

void VideoCapture::CaptureLoop(PacedThread& thread, const CaptureSetup& setup) {
    media::I420Picture picture;
    picture.Resize(setup.width, setup.height);
    const auto start = PacedThread::Clock::now();
    for (int64_t number = 0;; ++number) {
        // Frame n is due n frame times after the start: late wake-ups do not add up.
        const auto due = start + std::chrono::microseconds(number * 1'000'000 / setup.frameRate);
        // SleepUntil returning false ends the loop and with it the thread's work.
        if (!thread.SleepUntil(due))
            return;
        media::DrawTestPattern(picture, setup.cameraId, number);
        DrawOverlays(picture);
        // The timestamp is the clock's time since its epoch in microseconds, taken after drawing.
        const VideoFrame frame =
            FrameOf(picture, std::chrono::duration_cast<std::chrono::microseconds>(
                                 PacedThread::Clock::now().time_since_epoch())
                                 .count());
        // Frames go to the sinks with the setup's camera id.
        sinks_.ForEach([&](IVideoFrameSink* sink) { sink->OnVideoFrame(setup.cameraId, frame); });
    }
}

void VideoCapture::DrawOverlays(media::I420Picture& picture) {
    std::map<int, Overlay> overlays;
    {
        std::lock_guard lock(mutex_);
        // The map is copied under the lock and drawn without it; copying shares the const masks
        // rather than their pixels, and DrawOverlayText can replace a slot while drawing is under
        // way.
        overlays = overlays_;
    }
    for (const auto& [slot, overlay] : overlays) {
        const media::AlphaMask& mask = *overlay.mask;
        const int left = Place(overlay.x, overlay.margin, mask.width, picture.width);
        const int top = Place(overlay.y, overlay.margin, mask.height, picture.height);
        // Only the Y plane is blended, with the overlay's luma and a stride equal to the width.
        media::BlendMask(picture.y.data(), picture.width, picture.width, picture.height, mask, left,
                         top, overlay.luma);
    }
}

}  // namespace kx::framework
