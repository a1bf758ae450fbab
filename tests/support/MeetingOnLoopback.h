/*
 * Starts a kxserver on a loopback port the system picks, starts the framework with a temporary
 * data folder, and runs one meeting's data container and StartupMeeting on an application pump,
 * pointed at that server. PumpRunner posts a closure to the pump through the PumpHandler and
 * blocks until it has run, so the StartupMeeting is built and destroyed on the pump's thread. Open
 * sets up everything in order and stops at the first failure. The destructor tears down whatever
 * Open got as far as building, in reverse order.
 */
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "KxServer.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "core/PumpHandler.h"
#include "startup/MeetingDataContainer.h"
#include "startup/StartupMeeting.h"
#include "support/TempDir.h"

namespace testsupport {

// Runs a function on a pump and waits for it: the start-up lives on its meeting's pump.
class PumpRunner final : public commonutil::IMsgHandler {
public:
    // The message id under which this runner registers with the handler; the destructor
    // unregisters it.
    static constexpr uint32_t kRunMsg = 0x7E57;

    explicit PumpRunner(meetingcore::PumpHandler* pump) : pump_(pump) {
        pump_->RegisterMsg(kRunMsg, this);
    }
    ~PumpRunner() override { pump_->UnregisterMsg(kRunMsg); }

    // False when the pump would not take the work (it has then not run).
    bool Run(const std::function<void()>& work) {
        // call lives on this stack frame and its address travels as the message's extra data.
        // Waiting on the future keeps it alive until the pump thread has run it.
        std::promise<void> done;
        std::function<void()> call = [&] {
            work();
            done.set_value();
        };
        if (!pump_->PostMsg(kRunMsg, 0, 0, &call)) {
            return false;
        }
        done.get_future().wait();
        return true;
    }
    bool HandleProcess(commonutil::Message* msg) override {
        // The caller may go as soon as the work is done: nothing of this object is touched after.
        const std::function<void()> work = *static_cast<std::function<void()>*>(msg->extra);
        // The closure was copied out above, so the message goes back to the pump before the work
        // runs.
        pump_->FreeMsg(msg);
        work();
        return true;
    }

private:
    meetingcore::PumpHandler* pump_;
};

// kxserver on a free loopback port, and one meeting's data container and start-up over the real
// framework, pointed at it. The observer must outlive this object.
class MeetingOnLoopback {
public:
    MeetingOnLoopback() = default;
    MeetingOnLoopback(const MeetingOnLoopback&) = delete;
    MeetingOnLoopback& operator=(const MeetingOnLoopback&) = delete;

    bool Open(const char* deploymentJson, kxserver::ServiceRouter::RequestHook onRequest,
              meetingcore::IStartupMeetingNotify* observer, std::string& error) {
        kxserver::Deployment deployment;
        if (!kxserver::ParseDeployment(deploymentJson, deployment, error)) {
            return false;
        }
        kxserver::KxServerOptions options;
        // Port 0 lets the system choose a free port; server->Port() reads it back for the
        // start-up.
        options.port = 0;
        options.onRequest = std::move(onRequest);
        server = std::make_unique<kxserver::KxServer>(std::move(deployment), options);
        if (!server->Start(error)) {
            return false;
        }
        // Both initialisations report success as 1. The data folder is this object's TempDir.
        if (app.InitFrameWork(ORVANTA_FRAMEWORK_DIR, data.Path()) != 1 ||
            app.Init(u"3.23.0.1") != 1) {
            error = "the framework did not start";
            return false;
        }
        if (!app.GetMsgPumpFactory()->CreatePump(kx::kPumpKindApplication, &pump)) {
            error = "no pump";
            return false;
        }
        handler.SetPump(pump);
        handler.SetTarget(1);
        if (!handler.Start()) {
            error = "the pump did not start";
            return false;
        }
        runner = std::make_unique<PumpRunner>(&handler);
        container = std::make_unique<meetingcore::MeetingDataContainer>(&app, &appConfig);
        if (!container->Init(&handler, nullptr)) {
            error = "the data container did not start";
            return false;
        }
        // The lambda captures by reference, which holds because Run waits for it. The result is
        // false when the pump refuses the work.
        return runner->Run([&] {
            startup = std::make_unique<meetingcore::StartupMeeting>(container.get(), &handler);
            startup->AddStartupMeetingNotify(observer);
            startup->SetStartupServerInfo(u"127.0.0.1", server->Port());
        });
    }
    ~MeetingOnLoopback() {
        if (runner) {
            // The start-up goes before the container it was built on, and both go on the pump
            // thread while the handler still runs.
            runner->Run([&] {
                startup.reset();
                container.reset();
            });
        }
        // The runner unregisters its message from the handler, so it must go before the handler
        // stops.
        runner.reset();
        handler.Stop();
        handler.SetPump(nullptr);
        if (pump) {
            app.GetMsgPumpFactory()->ReleasePump(&pump);
        }
        if (server) {
            server->Stop();
        }
    }

    // After the destructor's body, members are destroyed in reverse order of these lines, so the
    // framework component goes before the data folder and the server.
    std::unique_ptr<kxserver::KxServer> server;
    TempDir data;
    meetingcore::AppComponent app;
    meetingcore::AppConfig appConfig;
    kx::IMsgPump* pump = nullptr;
    meetingcore::PumpHandler handler;
    std::unique_ptr<PumpRunner> runner;
    std::unique_ptr<meetingcore::MeetingDataContainer> container;
    std::unique_ptr<meetingcore::StartupMeeting> startup;
};

}  // namespace testsupport
