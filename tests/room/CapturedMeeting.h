#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "core/AppConfig.h"
#include "session/MeetingServerEventProcess.h"
#include "startup/MeetingDataContainer.h"
#include "support/FakeSessions.h"
#include "support/OwnerPump.h"
#include "support/SessionFrame.h"

namespace roomtest {

// One meeting's data container whose meeting-server session is open on a session manager that
// keeps every request: the requests come back as their compact XML text.
class CapturedMeeting : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pumps_.Start());
        app_.sessions = &sessions_;
        app_.pumps = pumps_.Factory();
        container_ = std::make_unique<meetingcore::MeetingDataContainer>(&app_, &appConfig_);
        ASSERT_TRUE(container_->Init(&pumps_.owner, nullptr));
        ASSERT_NE(container_->GetMeetingProcessor()->Create2("tcp:127.0.0.1:1089;", "", 11,
                                                             [](int, meetingcore::SessionData*) {}),
                  0);
        meetingcore::RoomUserInfo local;
        local.UserID = kLocalUser;
        container_->GetUserManager()->SetLocalUser(local);
        sessions_.TakeLastSent();
    }
    void TearDown() override {
        container_.reset();
        pumps_.Stop();
    }

    // The requests sent since the last call, as compact XML, forgetting them.
    std::vector<std::string> TakeRequests() {
        std::vector<std::string> texts;
        for (const testsupport::Bytes& frame : sessions_.Sent()) {
            texts.push_back(testsupport::FrameText(frame));
        }
        sessions_.TakeLastSent();
        return texts;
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

    static constexpr uint32_t kLocalUser = 501;

    testsupport::FakeSessions sessions_;
    testsupport::FakeApp app_;
    meetingcore::AppConfig appConfig_;
    testsupport::OwnerPump pumps_;
    std::unique_ptr<meetingcore::MeetingDataContainer> container_;
};

}  // namespace roomtest
