#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleMedia.h"
#include "ConsoleFiles.h"
#include "ConsoleRecord.h"
#include "ConsoleShare.h"
#include "ConsoleRoomWatch.h"
#include "ModuleBase.h"
#include "PumpCall.h"

namespace uiframework {

class ConsoleDiagnosis;
class ConsoleRejoin;

// A meeting frame on the console: takes the person's commands from standard input and prints
// what happens in the meeting. It reports state 2 with its meeting when the person leaves.
class ConsoleMeetingFrame final : public ModuleBase<IMeetingInsideFrame> {
public:
    // Without `rejoin`, a meeting whose connection is lost is left.
    explicit ConsoleMeetingFrame(Console* console, ConsoleRejoin* rejoin = nullptr)
        : ModuleBase(4, console), rejoin_(rejoin) {
        watch_.SetOnEnded([this] { EndedByRoom(); });
        watch_.SetOnLost([this] { return LostByNetwork(); });
    }
    ~ConsoleMeetingFrame() override;

    bool Start(meetingcore::IMeetingApplication* meeting) override;
    void Show(int show) override;
    void Restore() override;
    void Close() override;

    // One line of input: a command ("/help", ...) or a chat text. False when the line ends the
    // meeting for this frame.
    bool OnLine(const std::optional<std::string>& line);

    // How long a rejoined meeting waits for the users its views name to be listed (a user who
    // left meanwhile is not waited for longer).
    static constexpr std::chrono::seconds kUsersListedWait{5};

    // How long a roll call started here lasts.
    static constexpr uint32_t kRollCallSeconds = 60;

    struct Command {
        const char* name;
        const char* arguments;
        const char* help;
    };
    static const std::vector<Command>& Commands();

    // A command that needs the host (the chairman role or chair rights) or one of these
    // permissions of the local user, and the words that refuse it.
    struct HostCommand {
        const char* name;
        std::array<const char16_t*, 2> permissions;
        const char* refusal;
    };
    // The host command of that name; none for another command.
    static const HostCommand* FindHostCommand(const std::string& command);

private:
    void Leave(bool quit);
    // The room ended on the meeting's message thread: the sessions close there and then.
    void EndedByRoom();
    // The meeting server's session was lost (on the meeting's message thread): what the person
    // had is handed to the rejoin and the meeting ends without leaving the meeting frame's
    // words; false when there is no rejoin to hand it to.
    bool LostByNetwork();
    // Once back in the room after a drop: brings back what the person had and says so; false
    // when this meeting is no rejoin.
    bool Resume();
    // Marks the meeting left once; false when it already was.
    bool MarkLeft(meetingcore::IMeetingApplication*& meeting, std::shared_ptr<PumpCall>& pump);
    bool HasLeft();
    void ReportEnded(meetingcore::IMeetingApplication* meeting);
    // On the meeting's pump: logs out of the room and cancels the start-up.
    void EndSessions(meetingcore::IMeetingApplication* meeting);
    void PrintHelp();
    // Registers the watch on the room's objects (on the meeting's pump), or takes it off.
    void Attach();
    void Detach();
    // Whether the local user may run a host command, as the room knows the user now; prints the
    // refusal when not.
    bool MayRun(const HostCommand& command, PumpCall& pump, const RoomObjects& objects);
    // Takes the local user's record (its chair rights) from the room again; none when the room
    // has none.
    std::optional<meetingcore::RoomUserInfo> RefreshLocalUser(PumpCall& pump,
                                                              const RoomObjects& objects);
    // Runs a room command on the pump; false (with a line printed) when the room lacks it.
    bool OnRoomCommand(const std::string& command, const std::string& rest);
    // /vote, /answer, /endvote, /rollcall, /here and /endrollcall; none for another command.
    std::optional<bool> OnVoteCommand(const std::string& command, const std::string& rest,
                                      PumpCall& pump, const RoomObjects& objects);
    // The users the local user starts a vote or roll call for: everyone else in the room.
    std::vector<uint32_t> Others(uint32_t self) const;

    std::mutex mutex_;
    meetingcore::IMeetingApplication* meeting_ = nullptr;
    std::shared_ptr<PumpCall> pump_;
    // The local user's id in the room, from the start-up's room (0: unknown, then votes and
    // roll calls can be neither started nor answered).
    uint32_t localUserId_ = 0;
    std::optional<WBASELIB::Guid> ownRollCall_;
    bool left_ = false;
    ConsoleRejoin* rejoin_;
    ConsoleRoomWatch watch_{console_};
    ConsoleMedia media_{console_, watch_};
    ConsoleShare share_{console_, watch_, media_};
    ConsoleFiles files_{console_, watch_};
    ConsoleRecord record_{console_, watch_};
    RoomObjects objects_;
};

}  // namespace uiframework
