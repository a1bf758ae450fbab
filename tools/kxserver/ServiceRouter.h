#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Deployment.h"
#include "EntranceService.h"
#include "FileServer.h"
#include "FrontService.h"
#include "IAppService.h"
#include "MediaRelay.h"
#include "MeetingService.h"
#include "SeatBook.h"
#include "ServerAddress.h"
#include "WhiteboardServer.h"

namespace kxserver {

// Application ids of the hello that pick the service of a session.
struct AppIds {
    uint16_t entrance = 8;
    uint16_t front = 20;
    uint16_t meeting = 11;
    uint16_t media = 30;
    uint16_t screen = 31;  // the screen-sharing relay
    uint16_t files = 32;       // the file server
    uint16_t whiteboard = 33;  // the whiteboard server

    // Each service needs an id of its own, or sessions would reach the wrong one.
    bool Distinct() const;
};

// Owns the deployment, the three services, the media relay, the screen-sharing relay and the
// file server, the whiteboard server, and
// routes each session to the service of its application id. Single-threaded: the network layer
// calls it from one thread.
class ServiceRouter {
public:
    // Hears every decoded request (service name, command id) before its service does; false
    // ends the session instead of handling the request. For tests and tools that watch or
    // disturb the service.
    using RequestHook = std::function<bool(const char* app, int cmdId)>;

    ServiceRouter(Deployment deployment, AppIds apps, ServerAddress self,
                  SeatBook::Settings seats = {}, FileServerSettings files = {});

    bool Accepts(uint16_t appId) const {
        return appId == apps_.entrance || appId == apps_.front || appId == apps_.meeting ||
               appId == apps_.media || appId == apps_.screen || appId == apps_.files ||
               appId == apps_.whiteboard;
    }
    // Whether the session is a relay's, the file server's or the whiteboard server's: its
    // packets are binary packets of their own, not frames.
    bool IsMedia(uint64_t connectionId) const;
    // One packet of such a session; false when the session must end.
    bool OnMediaPacket(const ConnectionPtr& connection, std::span<const uint8_t> body);
    // A session whose hello was accepted.
    void OnOpened(const ConnectionPtr& connection, uint16_t appId);
    // The XML text of one received frame; false when it is not a "cmd" message (the caller
    // then ends the session).
    bool OnText(const ConnectionPtr& connection, const char* text, std::size_t length);
    void OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd);
    void OnClosed(const ConnectionPtr& connection);

    const Deployment& GetDeployment() const { return deployment_; }
    const MeetingService& Meeting() const { return meeting_; }
    MediaRelay& Relay() { return relay_; }
    const MediaRelay& Relay() const { return relay_; }
    const MediaRelay& ScreenRelay() const { return screenRelay_; }
    FileServer& Files() { return files_; }
    // Whether either relay keeps media for a transport, or a login's board waits for one;
    // Pump hands them on (see MediaRelay, WhiteboardServer).
    bool RelaysBacklogged() const {
        return relay_.Backlogged() || screenRelay_.Backlogged() || whiteboard_.Backlogged();
    }
    void PumpRelays();
    void SetRequestHook(RequestHook hook) { hook_ = std::move(hook); }
    // How long the meeting server keeps the place of a user whose session dropped; see
    // MeetingService::SetSeatGrace.
    void SetSeatGrace(std::chrono::milliseconds grace, TimerFactory timers) {
        meeting_.SetSeatGrace(grace, std::move(timers));
    }
    // The server stops: nothing waits for a timer any more.
    void CancelTimers() { meeting_.CancelHolds(); }

private:
    IAppService* Service(uint16_t appId);
    // The relay of a relay's application id; null for the other services.
    MediaRelay* RelayOf(uint16_t appId);
    const char* AppName(uint16_t appId) const;

    Deployment deployment_;
    AppIds apps_;
    SeatBook seats_;
    EntranceService entrance_;
    FrontService front_;
    MeetingService meeting_;
    MediaRelay relay_;
    MediaRelay screenRelay_;
    FileServer files_;
    WhiteboardServer whiteboard_;
    std::map<uint64_t, uint16_t> sessions_;  // connection id -> application id
    RequestHook hook_;
};

}  // namespace kxserver
