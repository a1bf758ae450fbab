/*
 * Declares the readers that turn a meeting-server message, already parsed into its "cmd" element,
 * into a typed SessionMsg, and the lookup that picks a reader by command number. A receiver passes
 * the number to Find. A null entry ends handling. Otherwise the entry's trace flag decides whether
 * the element is traced first, and its read pointer, when set, builds the message.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <tinyxml.h>

#include "protocol/MeetingServerMessages.h"

// Readers of the meeting server's messages. Each takes the parsed "cmd" element and answers
// the typed message, or none when the message lacks what it needs (it is then dropped).
namespace meetingcore::MeetingServerReader {

using Reader = std::shared_ptr<SessionMsg> (*)(const TiXmlElement* cmd);

// One readable command: whether it is traced before reading, and its reader (none for the
// commands delivered with their number only).
struct Entry {
    // The command number this entry belongs to, the same number Find is asked for.
    uint16_t command;
    bool trace;
    // Has the Reader signature, so any of the Read functions below fits here; when it is null the
    // caller has only the command number to pass on.
    Reader read;
};

// The entry of a command, or null for commands that are dropped.
const Entry* Find(uint16_t command);

// Each reader's trailing comment gives the command number it reads. The numbers run from 6601 to
// 6641 and then 6742 to 6745, and some numbers in between have no reader declared.
std::shared_ptr<SessionMsg> ReadRoomLogin(const TiXmlElement* cmd);              // 6601
std::shared_ptr<SessionMsg> ReadUsersEnter(const TiXmlElement* cmd);             // 6602
std::shared_ptr<SessionMsg> ReadUserList(const TiXmlElement* cmd);               // 6603
std::shared_ptr<SessionMsg> ReadKnockUser(const TiXmlElement* cmd);              // 6604
std::shared_ptr<SessionMsg> ReadUserLeave(const TiXmlElement* cmd);              // 6605
std::shared_ptr<SessionMsg> ReadUserKicked(const TiXmlElement* cmd);             // 6606
std::shared_ptr<SessionMsg> ReadRoomClosed(const TiXmlElement* cmd);             // 6607
std::shared_ptr<SessionMsg> ReadUserAVInfo(const TiXmlElement* cmd);             // 6608
std::shared_ptr<SessionMsg> ReadUserState(const TiXmlElement* cmd);              // 6609
std::shared_ptr<SessionMsg> ReadRoomState(const TiXmlElement* cmd);              // 6610
std::shared_ptr<SessionMsg> ReadChairRights(const TiXmlElement* cmd);            // 6611
std::shared_ptr<SessionMsg> ReadChatMessage(const TiXmlElement* cmd);            // 6612
std::shared_ptr<SessionMsg> ReadRoomLayout(const TiXmlElement* cmd);             // 6613
std::shared_ptr<SessionMsg> ReadMeetingSilent(const TiXmlElement* cmd);          // 6614
std::shared_ptr<SessionMsg> ReadSubtitle(const TiXmlElement* cmd);               // 6615
std::shared_ptr<SessionMsg> ReadFileOffer(const TiXmlElement* cmd);              // 6616
std::shared_ptr<SessionMsg> ReadSystemNotice(const TiXmlElement* cmd);           // 6618
std::shared_ptr<SessionMsg> ReadRoomDataItem(const TiXmlElement* cmd);           // 6619
std::shared_ptr<SessionMsg> ReadVideoOSD(const TiXmlElement* cmd);               // 6622
std::shared_ptr<SessionMsg> ReadGroupRooms(const TiXmlElement* cmd);             // 6623
std::shared_ptr<SessionMsg> ReadGroupRoomInvite(const TiXmlElement* cmd);        // 6624
std::shared_ptr<SessionMsg> ReadGroupRoomsClosed(const TiXmlElement* cmd);       // 6625
std::shared_ptr<SessionMsg> ReadBackToMainRoom(const TiXmlElement* cmd);         // 6626
std::shared_ptr<SessionMsg> ReadDepartments(const TiXmlElement* cmd);            // 6628
std::shared_ptr<SessionMsg> ReadChatCheck(const TiXmlElement* cmd);              // 6629
std::shared_ptr<SessionMsg> ReadOperateRights(const TiXmlElement* cmd);          // 6630
std::shared_ptr<SessionMsg> ReadRolePermissionData(const TiXmlElement* cmd);     // 6631
std::shared_ptr<SessionMsg> ReadRolePermissionChanged(const TiXmlElement* cmd);  // 6632
std::shared_ptr<SessionMsg> ReadVideoPollingState(const TiXmlElement* cmd);      // 6633
std::shared_ptr<SessionMsg> ReadRoomData(const TiXmlElement* cmd);               // 6634
std::shared_ptr<SessionMsg> ReadUserPermissionChanged(const TiXmlElement* cmd);  // 6635
std::shared_ptr<SessionMsg> ReadServerRecordError(const TiXmlElement* cmd);      // 6637
std::shared_ptr<SessionMsg> ReadMultiSharer(const TiXmlElement* cmd);            // 6638
std::shared_ptr<SessionMsg> ReadProductFunctions(const TiXmlElement* cmd);       // 6639
std::shared_ptr<SessionMsg> ReadUserLanguage(const TiXmlElement* cmd);           // 6640
std::shared_ptr<SessionMsg> ReadTranslateData(const TiXmlElement* cmd);          // 6641
// These three interleave with the call requests the writer sends as 6741, 6743 and 6746.
std::shared_ptr<SessionMsg> ReadCallList(const TiXmlElement* cmd);               // 6742
std::shared_ptr<SessionMsg> ReadCallAnswer(const TiXmlElement* cmd);             // 6744
std::shared_ptr<SessionMsg> ReadCallState(const TiXmlElement* cmd);              // 6745

}  // namespace meetingcore::MeetingServerReader
