#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "records/RoomConfig.h"

namespace meetingcore {

// The product configuration: what config.data sets (element names in the comments) and the
// product's defaults. `Room` is the room-configuration block: the product's own switches and
// limits, replaced by a meeting's room configuration while the meeting runs.
struct ProductConfig {
    WBASELIB::WString GroupName = u"Zel";           // "GroupName"
    WBASELIB::WString ProductName = u"KXDesktop";   // "ProductName"
    WBASELIB::WString ProductID = u"KXS001";        // "ProductID"
    WBASELIB::WString Version = u"0.0.0.0";         // "Version"
    WBASELIB::WString SupportServerVersion;         // "SupportServerVersion"
    int32_t ProductSeries = 1;                      // "ProductSeries"
    int32_t ClientType = 1;                         // "ClientType"
    int32_t TerminalType = 1;                       // "TerminalType"
    int32_t EffectiveTerminalType = 1;              // "TerminalType" as well
    int32_t DownloadBitrate = 256000;               // "DownloadBitrate"
    int32_t ClientMode = 1;                         // "ClientMode"
    int32_t EntranceSrvAppID = 8;                   // "EntranceSrvAppID"
    int32_t FrontSrvAppID = 20;                     // "FrontSrvAppID"
    int32_t RoomAppID = 11;                         // "RoomAppID"
    int32_t CameraVerticalMode = 0;                 // "CameraVerticalMode"
    int32_t Unused = 0;                             // not read from the file
    int32_t SupportScreenDevice = 0;                // "SupportScreenDevice"
    int32_t ShowUserListTree = 0;                   // "ShowUserListTree"
    int32_t OverlayNameOnLocalVideo = 1;            // "OverlayNameOnLocalVideo"
    int32_t OverlayNameOnRemoteVideo = 0;           // "OverlayNameOnRemoteVideo"
    int32_t InitWndMode = 1;                        // "InitWndMode"
    int32_t InitWndVideoRelayID = 0;                // "InitWndVideoRelayID"
    int32_t MaxVideoSplitCount = 64;                // "MaxVideoSplitCount"
    int32_t ClientEdition = 1;                      // "ClientEdition"
    WBASELIB::WString DeviceID;                     // set by AppConfig::SetAppDeviceID
    WBASELIB::WString AdConfig;                     // "AdConfig"
    std::vector<WBASELIB::WString> DefaultServers;  // "DefaultServerList"/"Server"
    RoomConfig Room = ProductRoomDefaults();

    // The product's own room-configuration block: every feature but the web share on, 300
    // broadcasts and receivers, 1280 x 720 at 512 kbit/s and 30 frames, media at 256 kbit/s,
    // every layout code.
    static RoomConfig ProductRoomDefaults();

    friend bool operator==(const ProductConfig&, const ProductConfig&) = default;
};

}  // namespace meetingcore
