/*
 * Routes each session to one service by the application id of its hello. OnOpened records
 * connection id → application id in sessions_, and every later packet, text frame and close is
 * dispatched by that record, so a connection that was never opened here is ignored or refused.
 * Text frames are parsed into a "cmd" element and go to the entrance, front or meeting service
 * through IAppService, while the binary packets of relay, file and whiteboard sessions go to their
 * own handlers. The constructor hooks the meeting service's leave so that a user leaving a room
 * also ends that user's relay, file and whiteboard sessions.
 */
#include "ServiceRouter.h"

#include "CmdXml.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace kxserver {

// Compares every pair of the seven ids; for example media = 30 and screen = 30 answers false.
bool AppIds::Distinct() const {
    const uint16_t ids[] = {entrance, front, meeting, media, screen, files, whiteboard};
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        for (std::size_t j = i + 1; j < std::size(ids); ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}

// Members initialize in declaration order, so deployment_, apps_ and seats_ exist before the
// services built from them, and meeting_ before the relays, file server and whiteboard server
// built on it.
ServiceRouter::ServiceRouter(Deployment deployment, AppIds apps, ServerAddress self,
                             SeatBook::Settings seats, FileServerSettings files)
    : deployment_(std::move(deployment)),
      apps_(apps),
      seats_(std::move(seats)),
      entrance_(deployment_),
      front_(deployment_, seats_, self),
      meeting_(deployment_, seats_, self, apps_.media, apps_.screen, apps_.files,
               apps_.whiteboard),
      relay_(meeting_),
      screenRelay_(meeting_, kScreenRelayRole),
      files_(meeting_, std::move(files)),
      whiteboard_(meeting_) {
    // The hook captures this, which is sound because meeting_ is a member and cannot outlive the
    // router.
    meeting_.SetLeaveHook([this](uint32_t roomId, uint32_t userId) {
        relay_.OnLeft(roomId, userId);
        screenRelay_.OnLeft(roomId, userId);
        files_.OnLeft(roomId, userId);
        whiteboard_.OnLeft(roomId, userId);
    });
}

// The media id is checked first, so it would win if it equalled the screen id.
MediaRelay* ServiceRouter::RelayOf(uint16_t appId) {
    if (appId == apps_.media) {
        return &relay_;
    }
    return appId == apps_.screen ? &screenRelay_ : nullptr;
}

// The file server has no backlog to pump here; only the two relays and the whiteboard server are
// handed on.
void ServiceRouter::PumpRelays() {
    relay_.Pump();
    screenRelay_.Pump();
    whiteboard_.Pump();
}

// Only the three XML services answer; relay, file and whiteboard ids give null, so their text
// messages are dropped in OnMessage.
IAppService* ServiceRouter::Service(uint16_t appId) {
    if (appId == apps_.entrance) {
        return &entrance_;
    }
    if (appId == apps_.front) {
        return &front_;
    }
    if (appId == apps_.meeting) {
        return &meeting_;
    }
    return nullptr;
}

const char* ServiceRouter::AppName(uint16_t appId) const {
    if (appId == apps_.entrance) {
        return "entrance";
    }
    if (appId == apps_.front) {
        return "front";
    }
    if (appId == apps_.meeting) {
        return "meeting";
    }
    if (appId == apps_.screen) {
        return "screen-sharing relay";
    }
    if (appId == apps_.files) {
        return "file";
    }
    if (appId == apps_.whiteboard) {
        return "whiteboard";
    }
    return appId == apps_.media ? "media relay" : "unknown";
}

// An id that is not accepted leaves no entry, so every later message, packet or close of that
// connection is ignored or refused.
void ServiceRouter::OnOpened(const ConnectionPtr& connection, uint16_t appId) {
    if (Accepts(appId)) {
        sessions_[connection->Id()] = appId;
        if (MediaRelay* relay = RelayOf(appId)) {
            relay->OnOpened(connection);
        } else if (appId == apps_.files) {
            files_.OnOpened(connection);
        } else if (appId == apps_.whiteboard) {
            whiteboard_.OnOpened(connection);
        }
        KX_TRACE("kxserver session:%llu opened for the %s server.\n",
                 static_cast<unsigned long long>(connection->Id()), AppName(appId));
    }
}

// An unknown connection answers false, so its data is treated as frames.
bool ServiceRouter::IsMedia(uint64_t connectionId) const {
    auto it = sessions_.find(connectionId);
    return it != sessions_.end() && (it->second == apps_.media || it->second == apps_.screen ||
                                     it->second == apps_.files ||
                                     it->second == apps_.whiteboard);
}

bool ServiceRouter::OnMediaPacket(const ConnectionPtr& connection, std::span<const uint8_t> body) {
    auto it = sessions_.find(connection->Id());
    if (it != sessions_.end() && it->second == apps_.files) {
        return files_.OnPacket(connection, body);
    }
    if (it != sessions_.end() && it->second == apps_.whiteboard) {
        return whiteboard_.OnPacket(connection, body);
    }
    // A session of a text service has no relay, so its binary packet answers false and the session
    // ends.
    MediaRelay* relay = it == sessions_.end() ? nullptr : RelayOf(it->second);
    return relay && relay->OnPacket(connection, body);
}

bool ServiceRouter::OnText(const ConnectionPtr& connection, const char* text, std::size_t length) {
    TiXmlElement cmd("cmd");
    uint16_t id = 0;
    // Lengths over 65535 are refused before the cast to int; a frame must also parse and carry a
    // command id.
    if (length > 65535 || !WBASELIB::XmlParseCmd(&cmd, text, static_cast<int>(length)) ||
        !WBASELIB::XmlGetCmdId(&cmd, &id)) {
        KX_TRACE("kxserver session:%llu malformed message refused.\n",
                 static_cast<unsigned long long>(connection->Id()));
        return false;
    }
    OnMessage(connection, cmd);
    return true;
}

void ServiceRouter::OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    auto it = sessions_.find(connection->Id());
    if (it == sessions_.end()) {
        return;
    }
    LogReceived(AppName(it->second), *connection, cmd);
    uint16_t id = 0;
    // A message without a command id skips the hook; with one, a false hook closes the connection
    // and the service never sees the request.
    if (hook_ && WBASELIB::XmlGetCmdId(&cmd, &id) && !hook_(AppName(it->second), id)) {
        KX_TRACE("kxserver session:%llu dropped before command %u.\n",
                 static_cast<unsigned long long>(connection->Id()), static_cast<unsigned>(id));
        connection->Close();
        return;
    }
    if (IAppService* service = Service(it->second)) {
        service->OnMessage(connection, cmd);
    }
}

// The flags and handlers are read before the erase, since `it` is invalid afterwards.
void ServiceRouter::OnClosed(const ConnectionPtr& connection) {
    auto it = sessions_.find(connection->Id());
    if (it == sessions_.end()) {
        return;
    }
    IAppService* service = Service(it->second);
    MediaRelay* relay = RelayOf(it->second);
    const bool files = it->second == apps_.files;
    const bool whiteboard = it->second == apps_.whiteboard;
    sessions_.erase(it);
    KX_TRACE("kxserver session:%llu closed.\n", static_cast<unsigned long long>(connection->Id()));
    if (whiteboard) {
        whiteboard_.OnClosed(connection);
    } else if (relay) {
        relay->OnClosed(connection);
    } else if (files) {
        files_.OnClosed(connection);
    } else {
        service->OnClosed(connection);
    }
}

}  // namespace kxserver
