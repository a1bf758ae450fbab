// kxserver with one room of audio and video, and anonymous members who enter it and read what
// their login answer says of the media relay (AVServer) and the screen-sharing relay
// (VNCServer): address, application id and credential.
#pragma once

#include <string>

#include "KxServerFixture.h"

namespace kxserver::test {

class MediaRoomFixture : public KxServerFixture {
protected:
    static constexpr int kRoom = 1001;

    const char* DeploymentText() const override {
        return R"({"rooms": [{"id": 1001, "name": "Media room", "anonymous": true,
                              "config": {"EnableAudio": 1, "EnableVideo": 1}}]})";
    }

    // Where a relay is and what proves the member to it.
    struct Relay {
        int appId = 0;
        std::string link;
        std::string credential;
    };
    struct Login {
        Member member;
        Relay media;
        Relay screen;
        Relay files;  // the file server (FilesServer)
        Relay whiteboard;  // the whiteboard server's ("WBDoc")
    };

    Login Enter(const std::string& name) {
        Login login;
        login.member = Knock(name, nullptr, kRoom);
        auto answer = login.member.meeting->WaitFor(6601);
        EXPECT_TRUE(answer && Int(*answer, "Result") == 0);
        if (!answer)
            return login;
        login.media = RelayOf(*answer, "AVServer");
        login.screen = RelayOf(*answer, "VNCServer");
        login.files = RelayOf(*answer, "FilesServer");
        login.whiteboard = RelayOf(*answer, "WBDoc");
        IdsUntil(*login.member.meeting, 6641);
        login.member.meeting->Send("<cmd id=\"6517\" />");
        return login;
    }

private:
    static Relay RelayOf(const TiXmlElement& answer, const char* element) {
        Relay relay;
        if (const TiXmlElement* server = answer.FirstChildElement(element)) {
            relay.appId = Int(*server, "AppID");
            relay.link = Text(*server, "Addr");
            relay.credential = Text(*server, "Guid");
        }
        return relay;
    }
};

}  // namespace kxserver::test
