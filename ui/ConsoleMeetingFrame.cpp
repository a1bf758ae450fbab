#include "ConsoleMeetingFrame.h"

#include "Console.h"
#include "ConsoleDiagnosis.h"
#include "core/IMeetingApplication.h"
#include "startup/IStartupMeetingAction.h"

namespace uiframework {

ConsoleMeetingFrame::~ConsoleMeetingFrame() {
    Close();
}

const std::vector<ConsoleMeetingFrame::Command>& ConsoleMeetingFrame::Commands() {
    static const std::vector<Command> commands = {
        {"/help", "", "list the commands"},
        {"/host", "", "print the host information"},
        {"/devices", "", "print the audio and video devices"},
        {"/leave", "", "leave the meeting (then /join or /quit)"},
        {"/quit", "", "leave the meeting and end the client"},
    };
    return commands;
}

bool ConsoleMeetingFrame::Start(meetingcore::IMeetingApplication* meeting) {
    if (!meeting || !meeting->GetMsgPump()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (meeting_ != meeting || !pump_) {
            pump_ = std::make_shared<PumpCall>(meeting->GetMsgPump());
        }
        meeting_ = meeting;
        left_ = false;
    }
    started_ = true;
    console_->Print("Type /help for the commands.");
    console_->SetSink([this](const std::optional<std::string>& line) { OnLine(line); });
    return true;
}

void ConsoleMeetingFrame::Show(int /*show*/) {
    // The terminal is the meeting frame's only window; it is always in view.
}

void ConsoleMeetingFrame::Restore() {
    console_->Print("Back in the main meeting.");
    console_->SetSink([this](const std::optional<std::string>& line) { OnLine(line); });
}

void ConsoleMeetingFrame::Close() {
    if (!started_.exchange(false)) {
        return;
    }
    console_->SetSink(nullptr);
    console_->WaitIdle();
    std::lock_guard lock(mutex_);
    pump_.reset();
}

void ConsoleMeetingFrame::PrintHelp() {
    std::string text = "Commands:";
    for (const Command& command : Commands()) {
        std::string usage = std::string(command.name) +
                            (*command.arguments ? std::string(" ") + command.arguments : "");
        usage.resize(std::max<std::size_t>(usage.size(), 24), ' ');
        text += "\n  " + usage + command.help;
    }
    console_->Print(text);
}

bool ConsoleMeetingFrame::OnLine(const std::optional<std::string>& line) {
    if (!line) {
        Leave(true);
        return false;
    }
    const std::string& text = *line;
    if (text.empty()) {
        return true;
    }
    if (text == "/help") {
        PrintHelp();
    } else if (text == "/quit") {
        Leave(true);
        return false;
    } else if (text == "/leave") {
        Leave(false);
        return false;
    } else if (text == "/host") {
        console_->Print(ConsoleDiagnosis::HostText());
    } else if (text == "/devices") {
        console_->Print(ConsoleDiagnosis::DeviceText());
    } else if (text[0] == '/') {
        console_->Print("Unknown command " + text.substr(0, text.find(' ')) + "; /help lists them.");
    } else {
        console_->Print("Chat is not available in this meeting yet.");
    }
    return true;
}

void ConsoleMeetingFrame::Leave(bool quit) {
    meetingcore::IMeetingApplication* meeting = nullptr;
    std::shared_ptr<PumpCall> pump;
    {
        std::lock_guard lock(mutex_);
        if (left_) {
            return;
        }
        left_ = true;
        meeting = meeting_;
        pump = pump_;
    }
    console_->SetSink(nullptr);
    if (quit) {
        console_->RequestQuit();
    }
    if (pump && meeting) {
        // Ends the meeting-server and front-server sessions of the meeting.
        pump->Run([&] {
            if (auto* startup = meeting->GetStartupAction()) {
                startup->Cancel();
            }
        });
    }
    console_->Print(quit ? "Leaving the meeting and ending." : "Leaving the meeting.");
    KXVariableParam<meetingcore::IMeetingApplication*> param(meeting);
    notification_->UpdateModuleState(kModuleStateEnded, &param);
}

}  // namespace uiframework
