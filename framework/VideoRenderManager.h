#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "DeviceJournal.h"
#include "RefCounted.h"
#include "kx/IMediaProcessor.h"
#include "kx/IVideoCapture.h"

namespace kx::framework {

// The views of one camera (or of the remote users' pictures), by render id. A view keeps what
// it was given: its window and argument, rectangle, display mode, whether it is shown and
// paused, and the last decoded picture delivered to it with the count of pictures it took. A
// paused view takes no pictures.
class VideoRenderManager final
    : public RefCounted<IVideoRenderManager, IDeviceJournal, IVideoViewFrames> {
public:
    struct View {
        intptr_t window = 0;
        int argument = 0;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        int displayMode = 0;
        bool shown = true;
        bool paused = false;
        int32_t pictureWidth = 0;
        int32_t pictureHeight = 0;
        std::vector<uint8_t> picture;  // I420, planes without padding
        uint64_t frameCount = 0;
    };
    // The views one manager holds at most.
    static constexpr std::size_t kMaxViews = 256;

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int CreateView(intptr_t window, int argument, uint32_t* renderId) override;
    int SetViewRect(uint32_t renderId, int left, int top, int right, int bottom) override;
    int SetDisplayMode(uint32_t renderId, int mode) override;
    int ShowView(uint32_t renderId, bool show) override;
    int PauseView(uint32_t renderId, bool pause) override;
    int DestroyView(uint32_t renderId) override;
    int GetViewCount() override;

    std::vector<std::string> JournalEntries() override { return journal_.Entries(); }

    int DeliverFrame(uint32_t renderId, const VideoFrame& frame) override;
    int GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size, int32_t* width,
                     int32_t* height, uint64_t* frameCount) override;

    // The view of a render id, if there is one (for the framework's tests).
    std::optional<View> FindView(uint32_t renderId);

private:
    ~VideoRenderManager() override = default;

    // Changes the view of `renderId` under the lock; negative for an unknown id.
    template <class Change>
    int Update(uint32_t renderId, Change&& change);

    Journal journal_;
    std::mutex mutex_;
    std::map<uint32_t, View> views_;
    uint32_t lastId_ = 0;
};

}  // namespace kx::framework
