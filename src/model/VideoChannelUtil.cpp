/*
 * Keeps one set of video channels by ID and merges channel updates into them. While readOnly_ is
 * set, Merge, Remove, SetState and SetRecvMark change nothing, but Copy and CollectOpen still read
 * the channels.
 */
#include "model/VideoChannelUtil.h"

namespace meetingcore {

void VideoChannelUtil::Merge(const VideoChannel& channel) {
    if (readOnly_) {
        return;
    }
    auto it = channels_.find(channel.ID);
    if (it == channels_.end()) {
        channels_.emplace(channel.ID, channel);
        return;
    }
    // An update replaces every field except Extra2, which keeps the value already held.
    WBASELIB::WString kept = std::move(it->second.Extra2);
    it->second = channel;
    it->second.Extra2 = std::move(kept);
}

void VideoChannelUtil::Remove(uint8_t id) {
    if (!readOnly_) {
        channels_.erase(id);
    }
}

bool VideoChannelUtil::Copy(uint8_t id, VideoChannel& out) const {
    auto it = channels_.find(id);
    if (it == channels_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

int VideoChannelUtil::CollectOpen(VideoChannelMap& out) const {
    int count = 0;
    for (const auto& [id, channel] : channels_) {
        if (channel.State == 2) {
            // Adds into out without clearing it and overwrites an entry with the same ID. The
            // count covers only the channels added by this call, those with State 2.
            out[id] = channel;
            ++count;
        }
    }
    return count;
}

VideoChannel* VideoChannelUtil::Find(uint8_t id) {
    // Returning null here is what makes SetState and SetRecvMark fail while read-only.
    if (readOnly_) {
        return nullptr;
    }
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : &it->second;
}

bool VideoChannelUtil::SetState(uint8_t id, uint8_t state) {
    VideoChannel* channel = Find(id);
    if (!channel) {
        return false;
    }
    channel->State = state;
    return true;
}

bool VideoChannelUtil::SetRecvMark(uint8_t id, uint8_t mark) {
    VideoChannel* channel = Find(id);
    if (!channel) {
        return false;
    }
    channel->recvMark = mark;
    return true;
}

}  // namespace meetingcore
