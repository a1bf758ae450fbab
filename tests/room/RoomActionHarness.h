#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "ComponentFactory.h"
#include "FakeRoom.h"
#include "base/XmlUtil.h"
#include "core/AppConfig.h"
#include "core/PumpHandler.h"
#include "kx/KXPtr.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/RelayedMessages.h"
#include "startup/MeetingDataContainer.h"
#include "support/FakeSessions.h"
#include "support/SessionFrame.h"

namespace testsupport {

// One meeting's data container whose meeting-server session goes to a FakeSessions: every
// request an action sends can be read back as XML. The local user is kLocal.
class RoomActionHarness {
public:
    static constexpr uint32_t kLocal = 100;

    RoomActionHarness() {
        factory_ =
            kx::KXPtr<kx::IComponentFactory>::Attach(new kx::framework::ComponentFactory({}));
        EXPECT_GE(factory_->CreateComponent(kx::CLSID_MsgPumpFactory, kx::IID_IMsgPumpFactory,
                                            nullptr, pumpFactory_.PutVoid()),
                  0);
        app_.sessions = &sessions;
        app_.pumps = pumpFactory_.Get();
        EXPECT_TRUE(pumpFactory_->CreatePump(kx::kPumpKindApplication, &pump_));
        owner_.SetPump(pump_);
        EXPECT_TRUE(owner_.Start());
        container = std::make_unique<meetingcore::MeetingDataContainer>(&app_, &appConfig_);
        EXPECT_TRUE(container->Init(&owner_, nullptr));
        EXPECT_NE(container->GetMeetingProcessor()->Create2("tcp:127.0.0.1:1089;", "", 11,
                                                            [](int, meetingcore::SessionData*) {}),
                  0);
        meetingcore::RoomUserInfo local;
        local.UserID = kLocal;
        local.Language = u"en";
        container->GetUserManager()->SetLocalUser(local);
    }
    ~RoomActionHarness() {
        container.reset();
        owner_.Stop();
        owner_.SetPump(nullptr);
        pumpFactory_->ReleasePump(&pump_);
    }

    // The requests sent so far, as parsed "cmd" elements, forgetting them.
    std::vector<TiXmlElement> TakeRequests() {
        std::vector<TiXmlElement> out;
        for (const Bytes& frame : sessions.Sent()) {
            TiXmlDocument doc;
            doc.Parse(FrameText(frame).c_str());
            EXPECT_NE(doc.RootElement(), nullptr) << FrameText(frame);
            if (doc.RootElement()) {
                out.push_back(*doc.RootElement());
            }
        }
        sessions.TakeLastSent();
        return out;
    }
    // The one request sent since the last take.
    TiXmlElement TakeOneRequest() {
        std::vector<TiXmlElement> all = TakeRequests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? TiXmlElement("none") : all.front();
    }
    // A relayed request read back the way the receiving client reads it.
    static std::shared_ptr<meetingcore::TransDataMsg> AsReceived(const TiXmlElement& cmd) {
        return std::dynamic_pointer_cast<meetingcore::TransDataMsg>(
            meetingcore::RelayedMessages::Read(&cmd));
    }

    void SetTranslation(bool on) {
        meetingcore::RoomInfo room = container->GetMeetingConfig()->CopyRoomInfo();
        room.EnableMultiLanguage = on ? 1 : 0;
        container->GetMeetingConfig()->WriteRoomInfo(room);
    }

    FakeSessions sessions;
    std::unique_ptr<meetingcore::MeetingDataContainer> container;

private:
    FakeApp app_;
    meetingcore::AppConfig appConfig_;
    kx::KXPtr<kx::IComponentFactory> factory_;
    kx::KXPtr<kx::IMsgPumpFactory> pumpFactory_;
    kx::IMsgPump* pump_ = nullptr;
    meetingcore::PumpHandler owner_;
};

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

}  // namespace testsupport
