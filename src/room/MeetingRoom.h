#pragma once

#include "room/IMeetingStateAction.h"

namespace meetingcore {

// The in-meeting controller of one meeting. It owns the actions through which the user
// interface runs the meeting; each action class is defined in its own file of this folder.
class MeetingRoom {
public:
    class MeetingRolePermission;
    class MeetingControl;
    class MeetingUserControl;
    class LockMeetingRoom;
    class MeetingSubtitleControl;
    class MeetingWaterMark;
    class MeetingRollCall;
    class MeetingManualRollCall;
    class MeetingMessage;
    class MeetingFile;
    class MeetingWhiteBoardShare;
    class MeetingMediaShare;
    class MeetingAppShare;
    class MeetingVoteShare;
    class MeetingAudioShare;
    class MeetingVideoShare;
    class MeetingPTZCameraControl;
    class VirtualVideoDevice;
    class MeetingAVMixConfig;
    class TerminalInvite;
    class GroupMeeting;
    class MeetingRecorder;
    class MeetingLive;
};

}  // namespace meetingcore
