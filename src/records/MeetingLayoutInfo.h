#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace meetingcore {

struct LayoutItem {
    int32_t Pos = 0;
    int32_t Data = 0;
    int32_t Type = 0;
    int32_t UserData = 0;
    friend bool operator==(const LayoutItem&, const LayoutItem&) = default;
};

struct LayoutDataArea {
    int32_t ID = 0;
    int32_t ScreenID = 0;
    int32_t Style = 0;
    int32_t UserData = 0;
    std::vector<LayoutItem> Items;
    friend bool operator==(const LayoutDataArea&, const LayoutDataArea&) = default;
};

struct LayoutFullArea {
    int32_t Style = 0;
    int32_t UserData = 0;
    std::vector<int32_t> IDs;
    friend bool operator==(const LayoutFullArea&, const LayoutFullArea&) = default;
};

struct LayoutVideo {
    int32_t UserID = 0;
    int32_t MediaID = 0;
    int32_t Pos = 0;
    friend bool operator==(const LayoutVideo&, const LayoutVideo&) = default;
};

// The video part of a layout: where the broadcast videos are placed.
struct LayoutVideoPart {
    int32_t Mode = 0;
    int32_t Full = 0;  // 1 when a full-screen video is set
    int32_t DataActive = 0;
    int32_t VideoRelayID = 0;
    int32_t FullVideoID = 0;
    int32_t FullVideoMediaID = 0;
    int32_t ValidFullMode = 0;
    std::vector<LayoutVideo> Videos;
    friend bool operator==(const LayoutVideoPart&, const LayoutVideoPart&) = default;
};

// The layout of one screen.
struct ScreenLayout {
    int32_t ScreenID = 0;
    int32_t LayoutMode = -1;
    bool HasFullArea = false;
    LayoutFullArea FullArea;
    int32_t FullDataType = 0;
    int32_t FullDataID = 0;
    int32_t FullUserData = 0;
    std::vector<LayoutDataArea> DataAreas;
    // The videos placed on this screen. The message carries one video part beside its screens;
    // it belongs to the first screen.
    LayoutVideoPart Video;
    friend bool operator==(const ScreenLayout&, const ScreenLayout&) = default;
};

// The room layout broadcast to every client.
struct MeetingLayoutInfo {
    uint8_t ValidFullMode = 0;
    int32_t Version = 0;  // 2 with per-screen entries
    uint32_t User = 0;    // who sent it
    std::map<int32_t, ScreenLayout> Screens;
    friend bool operator==(const MeetingLayoutInfo&, const MeetingLayoutInfo&) = default;
};

}  // namespace meetingcore
