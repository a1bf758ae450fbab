#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/TextConv.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "model/IUserManager.h"
#include "records/ServerParam.h"

namespace meetingcore {

// Copies a narrow text into a fixed field, cut to the field with its end.
template <std::size_t N>
void CopyNarrow(const std::string& text, char (&out)[N]) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Fills what every session record of an outside component holds (link, application id, room,
// local user, the GUID text as credential) from the server record of `kind`; false when the
// meeting server named no usable server of that kind.
template <class Record>
bool FillServerConnection(IMeetingDataContainer& container, int32_t kind, Record& out) {
    IMeetingConfig* config = container.GetMeetingConfig();
    ServerParam server;
    if (!config || !config->CopyServerParam(kind, server) || !BuildServerLink(server)) {
        return false;
    }
    CopyNarrow(WBASELIB::ToUtf8(server.Link), out.link);
    out.appId = static_cast<uint16_t>(server.AppID);
    // The room logged into; before the room answered, the one asked for.
    out.roomId = config->CopyRoomInfo().RoomID;
    if (out.roomId == 0) {
        out.roomId = config->CopyLoginParam().RoomID;
    }
    IUserManager* users = container.GetUserManager();
    out.userId = users ? users->GetLocalUserID() : 0;
    CopyNarrow(server.Guid.ToString(), out.credential);
    return true;
}

}  // namespace meetingcore
