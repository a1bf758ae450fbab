// Plays a front server and a meeting server against a join: an account login to room 4001 is
// started, then each record of the input reaches the start-up as its session would deliver it.
// Records are separated by NUL bytes; each starts with its session, 'F' (front) or 'M'
// (meeting), and its kind: 'c' connected, 'x' connecting failed, 'z' closed, 'd' a message
// whose text follows.
#include <memory>
#include <string_view>

#include "FuzzMeeting.h"
#include "FuzzSupport.h"
#include "core/PumpHandler.h"
#include "kx/SessionTypes.h"
#include "protocol/FrontServerEventProcess.h"
#include "protocol/MeetingServerEventProcess.h"
#include "session/ServerMsgProcessor.h"
#include "startup/StartupMeeting.h"

namespace {

constexpr int kMaxRecords = 64;

// The start-up with its session events open to the run.
class PlayedStartup final : public meetingcore::StartupMeeting {
public:
    using StartupMeeting::OnSesionEvent;
    using StartupMeeting::StartupMeeting;
};

// The session event of a record's kind, or 0.
uint32_t EventOf(char kind) {
    switch (kind) {
        case 'c':
            return kx::SESSION_EVENT_CREATED;
        case 'x':
            return kx::SESSION_EVENT_CREATE_FAIL;
        case 'z':
            return kx::SESSION_EVENT_CLOSED;
        case 'd':
            return kx::SESSION_EVENT_DATA;
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    meetingcore::AppConfig appConfig;
    fuzzsupport::FuzzMeeting meeting(&appConfig);
    meetingcore::MeetingDataContainer* container = meeting.container.get();
    // The start-up's own pump is not running: what it posts to itself is dropped, and every
    // record is handed to it on this thread.
    meetingcore::PumpHandler idle;
    auto startup = std::make_unique<PlayedStartup>(container, &idle);
    startup->SetStartupServerInfo(u"127.0.0.1", 1089);
    meetingcore::LoginParam login;
    login.AccountType = 1;
    login.UserName = u"chair";
    login.Password = u"pw-chair";
    login.RoomID = 4001;
    startup->ConnectServer(login, true);

    meetingcore::FrontServerEventProcess front;
    meetingcore::MeetingServerEventProcess meetingServer;
    fuzzsupport::ForEachRecord(data, size, kMaxRecords, [&](std::string_view record) {
        if (record.size() < 2 || (record[0] != 'F' && record[0] != 'M')) {
            return;
        }
        const bool isFront = record[0] == 'F';
        const uint32_t event = EventOf(record[1]);
        meetingcore::ServerMsgProcessor* processor =
            isFront ? container->GetFrontProcessor() : container->GetMeetingProcessor();
        if (event == 0 || !processor) {
            return;
        }
        meetingcore::SessionData message;
        message.session = processor->GetSessionId();
        if (event == kx::SESSION_EVENT_DATA) {
            TiXmlElement cmd("cmd");
            const std::string_view text = record.substr(2);
            if (!fuzzsupport::ParseCmd(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                       cmd)) {
                return;
            }
            const bool read = isFront ? front.Process(&cmd, &message)
                                      : meetingServer.Process(&cmd, &message);
            if (!read) {
                return;
            }
        }
        startup->OnSesionEvent(static_cast<int>(event), &message);
    });
    startup.reset();  // before the container it uses
    return 0;
}
