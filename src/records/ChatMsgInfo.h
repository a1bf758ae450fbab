/*
 * Value records of a chat message and the logical font it may carry; the defaulted equality
 * compares every member, nested font included.
 */
#pragma once

#include <cstdint>
#include <string>

#include "base/WString.h"

namespace meetingcore {

// A logical font as the chat window describes it.
struct LogFont {
    int32_t Height = 0;
    int32_t Width = 0;
    int32_t Escapement = 0;
    int32_t Orientation = 0;
    int32_t Weight = 0;
    uint8_t Italic = 0;
    uint8_t Underline = 0;
    uint8_t StrikeOut = 0;
    uint8_t CharSet = 0;
    uint8_t OutPrecision = 0;
    uint8_t ClipPrecision = 0;
    uint8_t Quality = 0;
    uint8_t PitchAndFamily = 0;
    WBASELIB::WString FaceName;  // at most 31 characters
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// One chat message.
struct ChatMsgInfo {
    uint32_t SerialNumber = 0;
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    WBASELIB::WString Text;
    int32_t Color = 0;
    // Equality compares Font even when this is false, so two messages that differ only in a Font
    // they do not use still compare unequal.
    bool HasFont = false;
    LogFont Font;
    uint32_t NeedCheck = 0;
    uint32_t SrcUserID = 0;
    int32_t SrcUserType = 0;
    uint32_t SrcLiveUserId = 0;
    WBASELIB::WString SrcLiveUserName;
    uint32_t DstUserID = 0;
    int32_t DstUserType = 0;
    uint32_t DstLiveUserId = 0;
    // A narrow string, unlike the wide texts around it.
    std::string Extra;
    int64_t RecvTime = 0;  // local clock, seconds
    // RecvTime takes part in equality, so the same message received at two moments compares
    // unequal.
    friend bool operator==(const ChatMsgInfo&, const ChatMsgInfo&) = default;
};

}  // namespace meetingcore
