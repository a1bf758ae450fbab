#pragma once

#include <cstdint>

#include "records/RoomUserInfo.h"

namespace meetingcore {

// Works on one user's cameras; a read-only wrapper refuses every change.
class VideoChannelUtil {
public:
    VideoChannelUtil(RoomUserInfo& user, bool readOnly)
        : channels_(user.Video), readOnly_(readOnly) {}

    // Inserts a new channel, or overwrites the existing one while keeping its client-side text.
    void Merge(const VideoChannel& channel);
    void Remove(uint8_t id);
    bool Copy(uint8_t id, VideoChannel& out) const;
    // The open channels (State 2); returns their count.
    int CollectOpen(VideoChannelMap& out) const;
    bool SetState(uint8_t id, uint8_t state);
    bool SetRecvMark(uint8_t id, uint8_t mark);

private:
    VideoChannel* Find(uint8_t id);

    VideoChannelMap& channels_;
    bool readOnly_;
};

}  // namespace meetingcore
