#pragma once

#include <cstdint>
#include <string>

namespace meetingcore {

// The record of an uploaded product log that the meeting manager receives; texts in the ANSI
// code page.
struct ProductLogRecord {
    int32_t AccountFlag = 0;  // 1 when the meeting was joined with an account
    std::string UserName;
    std::string ProductName;
    std::string Version;
    std::string DeviceID;
    int32_t UserID = 0;
    std::string DisplayName;
    int32_t RoomID = 0;
    std::string RemotePath;
    std::string ZipName;
    int32_t Kind = 1;
    std::string TimeText;

    friend bool operator==(const ProductLogRecord&, const ProductLogRecord&) = default;
};

}  // namespace meetingcore
