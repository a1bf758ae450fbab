/*
 * Builds the product's own room-configuration block, the value ProductConfig::Room starts from
 * before a meeting's room configuration replaces it.
 */
#include "core/ProductConfig.h"

#include "records/LayoutCodes.h"

namespace meetingcore {

RoomConfig ProductConfig::ProductRoomDefaults() {
    RoomConfig room;
    room.EnableWB = 1;
    room.EnableWeb = 0;
    room.EnableApp = 1;
    room.EnableMedia = 1;
    room.EnableChat = 1;
    room.EnableFile = 1;
    room.EnableVote = 1;
    room.EnableAudio = 1;
    room.EnableVideo = 1;
    room.EnableMultiVideo = 1;
    room.EnableDualDisp = 1;
    // Besides the web share, the audio-video mix is the only switch set off here.
    room.EnableAVMix = 0;
    room.WndMode = 0;
    room.AudioBrdCount = 300;
    room.VideoBrdCount = 300;
    room.VideoRcvCountChair = 300;
    room.VideoRcvCountAttender = 300;
    room.VideoWidth = 1280;
    room.VideoHeight = 720;
    room.VideoBitrate = 512;
    room.VideoFrameRate = 30;
    room.SecondVideoBitrate = 256;
    // Each code of kLayoutCodes is added, in table order, to what a default-constructed RoomConfig
    // holds.
    for (std::string_view code : kLayoutCodes) {
        room.LayoutCodes.emplace(code);
    }
    return room;
}

}  // namespace meetingcore
