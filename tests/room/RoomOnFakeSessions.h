#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "RoomLog.h"
#include "base/TextConv.h"
#include "room/MeetingRoom.h"
#include "room/RoleInfo.h"
#include "session/ServerMsgProcessor.h"
#include "session/SessionMsg.h"
#include "startup/MeetingDataContainer.h"
#include "support/FakeSessions.h"
#include "support/OwnerPump.h"
#include "support/SessionFrame.h"

namespace testsupport {

// One request the room sent, parsed back from its frame.
struct SentRequest {
    int id = 0;
    std::string xml;
    std::shared_ptr<TiXmlDocument> doc;

    const TiXmlElement* Cmd() const { return doc->RootElement(); }
    // The "val" of a field, or "" when missing.
    std::string Field(const char* name) const {
        const TiXmlElement* e = Cmd()->FirstChildElement(name);
        const char* val = e ? e->Attribute("val") : nullptr;
        return val ? val : "";
    }
    int Count(const char* name) const {
        int n = 0;
        for (const TiXmlElement* e = Cmd()->FirstChildElement(name); e;
             e = e->NextSiblingElement(name)) {
            ++n;
        }
        return n;
    }
};

// A meeting's container over a session manager that keeps every frame, with its meeting-server
// session open (session 1) and a room on it. Messages are handed to the room directly, as the
// processor would deliver them on the meeting's pump.
class RoomOnFakeSessions : public ::testing::Test {
protected:
    static constexpr uint32_t kLocalId = 100;

    void SetUp() override {
        ASSERT_TRUE(pumps_.Start());
        app_.sessions = &sessions_;
        app_.pumps = pumps_.Factory();
        container_ = std::make_unique<meetingcore::MeetingDataContainer>(&app_, nullptr);
        ASSERT_TRUE(container_->Init(&pumps_.owner, nullptr));
        session_ =
            container_->GetMeetingProcessor()->Create2("tcp:127.0.0.1:1089;", "", 11, nullptr);
        ASSERT_NE(session_, 0);

        meetingcore::RoomUserInfo local;
        local.UserID = kLocalId;
        local.Role = u"attendee";
        local.Info.DisplayName = u"Me";
        Users()->SetLocalUser(local);
        meetingcore::RoomInfo room;
        room.RoomID = 1001;
        room.RoomUserID = kLocalId;
        room.RoomSrvNodeID = "kx-meeting-1";
        Config()->WriteRoomInfo(room);

        room_ = std::make_unique<meetingcore::MeetingRoom>(*container_);
        ASSERT_TRUE(room_->InitMeetingRoom());
        room_->AddNotify(&log_);
        sessions_.TakeLastSent();
    }
    void TearDown() override {
        room_.reset();
        container_.reset();
        pumps_.Stop();
    }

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

    // Hands one typed message of `command` to the room as its session's delivery.
    void Deliver(uint32_t command, std::shared_ptr<meetingcore::SessionMsg> msg,
                 uint32_t session = 0) {
        meetingcore::SessionData data;
        data.session = session ? session : session_;
        data.command = command;
        data.msg = std::move(msg);
        room_->OnSessionEvent(4100, &data);
    }

    // The requests sent since the last call, parsed.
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

    FakeSessions sessions_;
    FakeApp app_;
    OwnerPump pumps_;
    std::unique_ptr<meetingcore::MeetingDataContainer> container_;
    uint16_t session_ = 0;
    RoomLog log_;
    std::unique_ptr<meetingcore::MeetingRoom> room_;
};

}  // namespace testsupport
