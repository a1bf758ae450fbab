/*
 * Pairs the subtitle requests with their notifications. StartSubtitle sends 6515 with a
 * MeetingSubtitle and a list of receiver ids, and StopSubtitle sends 6550 with no arguments. The
 * notify side hears the matching 6615 start, which carries its subtitle, and the 6650 stop.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core/IAction.h"
#include "records/MeetingSubtitle.h"

namespace meetingcore {

class IMeetingSubtitleNotify {
public:
    virtual ~IMeetingSubtitleNotify() = default;
    virtual void OnStartSubtitle(const MeetingSubtitle& subtitle) = 0;  // 6615
    virtual void OnStopSubtitle() = 0;                                  // 6650
};

// Subtitles shown on the receivers' videos.
class IMeetingSubtitleAction : public IAction<IMeetingSubtitleNotify> {
public:
    virtual void StartSubtitle(const std::vector<uint32_t>& receivers,
                               const MeetingSubtitle& subtitle) = 0;  // 6515
    virtual void StopSubtitle() = 0;                                  // 6550
};

}  // namespace meetingcore
