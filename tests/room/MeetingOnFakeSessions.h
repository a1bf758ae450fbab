#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "RoomLog.h"
#include "av/AVShareComponent.h"
#include "core/AppConfig.h"
#include "protocol/RelayedMessages.h"
#include "room/MeetingRoom.h"
#include "records/RoleInfo.h"
#include "protocol/MeetingServerEventProcess.h"
#include "session/SessionMsg.h"
#include "startup/MeetingDataContainer.h"
#include "support/FakeAVComponents.h"
#include "support/FakeSessions.h"
#include "support/Inbox.h"
#include "support/OwnerPump.h"
#include "support/SessionFrame.h"

namespace testsupport {

// The value of a field element ("val" attribute) of a request, or "" when absent.
inline std::string Field(const TiXmlElement& cmd, const char* name) {
    const TiXmlElement* e = cmd.FirstChildElement(name);
    const char* val = e ? e->Attribute("val") : nullptr;
    return val ? val : "";
}

inline std::string CmdIdOf(const TiXmlElement& cmd) {
    const char* id = cmd.Attribute("id");
    return id ? id : "";
}

// The relayed message id inside a 6700 request.
inline std::string RelayedIdOf(const TiXmlElement& cmd) {
    const TiXmlElement* msg = cmd.FirstChildElement("msg");
    const char* id = msg ? msg->Attribute("id") : nullptr;
    return id ? id : "";
}

// One request the meeting sent, parsed back from its frame.
struct SentRequest {
    int id = 0;
    std::string xml;
    std::shared_ptr<TiXmlDocument> doc;

    const TiXmlElement* Cmd() const { return doc->RootElement(); }
    // The "val" of a field, or "" when missing.
    std::string Field(const char* name) const { return testsupport::Field(*Cmd(), name); }
    int Count(const char* name) const {
        int n = 0;
        for (const TiXmlElement* e = Cmd()->FirstChildElement(name); e;
             e = e->NextSiblingElement(name)) {
            ++n;
        }
        return n;
    }
};

// One meeting's data container whose meeting-server session (session 1) is open on a session
// manager that keeps every frame, with the container's owner on a pump of the framework's pump
// factory: every request the meeting's actions or its room send can be read back. Everything is
// built when the fixture is made, so a test's members may take the container; it is taken down
// in TearDown.
class MeetingOnFakeSessions : public ::testing::Test {
public:
    static constexpr uint32_t kLocalId = 100;

    struct Options {
        uint32_t localId = kLocalId;
        WBASELIB::WString language{};  // the local user's
        // False: the container has no application configuration, so the meeting's settings
        // start from the built-in defaults.
        bool appConfig = true;
        // A MeetingRoom on the container with log_ as its observer; the local user is then the
        // attendee "Me" of room 1001 on the meeting server "kx-meeting-1".
        bool room = false;
        // The meeting's AV share component over fake media components (av_), logged in to
        // the media processor.
        bool av = false;
        // The meeting's components (InitComponents) made with this framework instead.
        kx::IComponentFactory* components = nullptr;
    };

    // The application's devices and the media side of the framework, all fakes.
    struct FakeMedia {
        struct Login final : meetingcore::IAVMPLoginNotify {
            void OnAVMPLogin(int status) override { statuses.Push(status); }
            void OnAVMPNotify(int) override {}
            Inbox<int> statuses;
        };
        FakeAVFactory factory;
        Login login;
        OwnerPump devicePump;
        std::unique_ptr<meetingcore::AppAVDevice> device;
        FakeKspConnection ksp;
        FakeMediaProcessor& processor = factory.mediaProcessor;
    };

protected:
    MeetingOnFakeSessions() : MeetingOnFakeSessions(Options{}) {}
    explicit MeetingOnFakeSessions(Options options) {
        const bool pumping = pumps_.Start();
        EXPECT_TRUE(pumping);
        app_.sessions = &sessions_;
        app_.pumps = pumps_.Factory();
        app_.factory = options.components;
        if (options.av && pumping) {
            ready_ = StartMedia();
        }
        container_ = std::make_unique<meetingcore::MeetingDataContainer>(
            &app_, options.appConfig ? &appConfig_ : nullptr);
        ready_ = pumping && (!options.av || ready_) && Build(options);
        sessions_.TakeLastSent();
    }
    ~MeetingOnFakeSessions() override { TakeDown(); }

    void SetUp() override { ASSERT_TRUE(ready_) << "the meeting could not be built"; }
    void TearDown() override { TakeDown(); }

    meetingcore::MeetingUserManager* Users() { return container_->GetMeetingUserManager(); }
    meetingcore::IMeetingConfig* Config() { return container_->GetMeetingConfig(); }
    meetingcore::RolePermissionEngine* Engine() { return container_->GetRolePermission(); }

    // The roles: "attendee" grants `attendee`, "chairman" grants `chairman`.
    void SetRoles(const std::set<WBASELIB::WString>& attendee,
                  const std::set<WBASELIB::WString>& chairman = {}) {
        auto roles = std::make_shared<meetingcore::RoleList>();
        roles->push_back({u"attendee", attendee});
        roles->push_back({u"chairman", chairman});
        Engine()->SetRoleData(roles, std::make_shared<meetingcore::RolePermissionMap>());
    }
    void SetTranslation(bool on) {
        meetingcore::RoomInfo room = Config()->CopyRoomInfo();
        room.EnableMultiLanguage = on ? 1 : 0;
        Config()->WriteRoomInfo(room);
    }

    // Hands one typed message of `command` to the room as its session's delivery, as the
    // processor would deliver it on the meeting's pump.
    void Deliver(uint32_t command, std::shared_ptr<meetingcore::SessionMsg> msg,
                 uint32_t session = 0) {
        meetingcore::SessionData data;
        data.session = session ? session : session_;
        data.command = command;
        data.msg = std::move(msg);
        room_->OnSessionEvent(4100, &data);
    }

    // The requests sent since the last call, parsed, forgetting them.
    std::vector<SentRequest> Sent() {
        std::vector<SentRequest> out;
        for (const Bytes& frame : sessions_.Sent()) {
            SentRequest request;
            request.xml = FrameText(frame);
            request.doc = std::make_shared<TiXmlDocument>();
            request.doc->Parse(request.xml.c_str());
            if (const TiXmlElement* cmd = request.doc->RootElement()) {
                cmd->QueryIntAttribute("id", &request.id);
            }
            out.push_back(std::move(request));
        }
        sessions_.TakeLastSent();
        return out;
    }
    std::vector<int> SentIds() {
        std::vector<int> ids;
        for (const SentRequest& r : Sent()) {
            ids.push_back(r.id);
        }
        return ids;
    }
    // The same as compact XML.
    std::vector<std::string> SentTexts() {
        std::vector<std::string> texts;
        for (const SentRequest& r : Sent()) {
            texts.push_back(r.xml);
        }
        return texts;
    }
    // The same as "cmd" elements; each must parse.
    std::vector<TiXmlElement> SentCommands() {
        std::vector<TiXmlElement> out;
        for (const SentRequest& r : Sent()) {
            EXPECT_NE(r.Cmd(), nullptr) << r.xml;
            if (r.Cmd()) {
                out.push_back(*r.Cmd());
            }
        }
        return out;
    }
    // The one request sent since the last call.
    TiXmlElement OneSentCommand() {
        std::vector<TiXmlElement> all = SentCommands();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? TiXmlElement("none") : all.front();
    }

    // A relayed request read back the way the receiving client reads it.
    static std::shared_ptr<meetingcore::TransDataMsg> AsReceived(const TiXmlElement& cmd) {
        return std::dynamic_pointer_cast<meetingcore::TransDataMsg>(
            meetingcore::RelayedMessages::Read(&cmd));
    }
    // What the meeting-server session makes of `xml` as the server would send it: the command
    // and the typed message (null when it has no body or is dropped).
    static std::shared_ptr<meetingcore::SessionMsg> Receive(const std::string& xml,
                                                            uint32_t* command = nullptr) {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        meetingcore::SessionData data;
        meetingcore::MeetingServerEventProcess process;
        EXPECT_NE(doc.RootElement(), nullptr) << xml;
        if (!doc.RootElement()) {
            return nullptr;
        }
        process.Process(doc.RootElement(), &data);
        if (command) {
            *command = data.command;
        }
        return data.msg;
    }

    FakeSessions sessions_;
    FakeApp app_;
    meetingcore::AppConfig appConfig_;
    OwnerPump pumps_;
    std::unique_ptr<meetingcore::MeetingDataContainer> container_;
    uint16_t session_ = 0;
    RoomLog log_;
    std::unique_ptr<meetingcore::MeetingRoom> room_;
    std::unique_ptr<FakeMedia> av_;

private:
    bool Build(const Options& options) {
        if (!container_->Init(&pumps_.owner, nullptr)) {
            ADD_FAILURE() << "the container did not start";
            return false;
        }
        const bool components = options.av || options.components;
        if (components && !container_->InitComponents(&pumps_.owner)) {
            ADD_FAILURE() << "the meeting's components were not made";
            return false;
        }
        session_ = container_->GetMeetingProcessor()->Create2(
            "tcp:127.0.0.1:1089;", "", 11, [](int, meetingcore::SessionData*) {});
        if (session_ == 0) {
            ADD_FAILURE() << "no meeting-server session";
            return false;
        }
        meetingcore::RoomUserInfo local;
        local.UserID = options.localId;
        local.Language = options.language;
        if (!options.room) {
            Users()->SetLocalUser(local);
            return !options.av || LogInMedia();
        }
        local.Role = u"attendee";
        local.Info.DisplayName = u"Me";
        Users()->SetLocalUser(local);
        meetingcore::RoomInfo room;
        room.RoomID = 1001;
        room.RoomUserID = options.localId;
        room.RoomSrvNodeID = "kx-meeting-1";
        Config()->WriteRoomInfo(room);
        room_ = std::make_unique<meetingcore::MeetingRoom>(*container_);
        if (!room_->InitMeetingRoom()) {
            ADD_FAILURE() << "the room did not start";
            return false;
        }
        room_->AddNotify(&log_);
        return !options.av || LogInMedia();
    }
    void TakeDown() {
        room_.reset();
        container_.reset();
        if (av_) {
            av_->device->Release();
            av_->devicePump.Stop();
            av_.reset();
        }
        pumps_.Stop();
    }

    // One microphone and one camera (id 1); the product has audio and video.
    bool StartMedia() {
        av_ = std::make_unique<FakeMedia>();
        meetingcore::ProductConfig product = appConfig_.CopyProductConfig();
        product.Room.EnableAudio = 1;
        product.Room.EnableVideo = 1;
        appConfig_.SetProductConfig(product);
        av_->factory.audio.captureNames = {u"Mic"};
        av_->factory.audio.playNames = {u"Speaker"};
        av_->factory.machine.Add(1);
        av_->device = std::make_unique<meetingcore::AppAVDevice>(&av_->factory, &appConfig_);
        if (!av_->devicePump.Start() || av_->device->PreInit() != kx::KX_OK ||
            av_->device->Init(&av_->devicePump.owner) != kx::KX_OK) {
            ADD_FAILURE() << "the fake devices did not start";
            return false;
        }
        app_.factory = &av_->factory;
        app_.avDevice = av_->device.get();
        return true;
    }

    // Makes the AV share component and waits for its login on the meeting's pump.
    bool LogInMedia() {
        meetingcore::AVShareComponent* av = nullptr;
        if (!(av = container_->GetAVShareComponent()) ||
            !av->LoginMultiAVMP(&av_->ksp, &av_->login) || av_->login.statuses.Pop() != 0) {
            ADD_FAILURE() << "the AV share component did not log in";
            return false;
        }
        return true;
    }

    bool ready_ = false;
};

}  // namespace testsupport
