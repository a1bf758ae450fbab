#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KxServer.h"
#include "RawClient.h"

namespace kxserver::test {

// A kxserver on a free loopback port with a deployment written for the tests, and the steps
// of a join written as raw XML.
class KxServerFixture : public ::testing::Test {
protected:
    static const char* DeploymentJson();
    // The deployment the server starts with; DeploymentJson unless a test needs another.
    virtual const char* DeploymentText() const { return DeploymentJson(); }

    void SetUp() override;
    void TearDown() override;
    // Changes the options the server starts with; it listens on a free port whatever they say.
    // They come with no grace for dropped seats (`seatGrace` 0).
    virtual void Configure(KxServerOptions&) {}

    struct Member {
        std::unique_ptr<RawClient> meeting;
        int userId = 0;
    };

    // Front login (account when `password` is not null, anonymous otherwise); answers the
    // 30001 result.
    int FrontLogin(RawClient& front, const std::string& user, const char* password);
    // Asks for a seat; answers the 30005 message.
    std::unique_ptr<TiXmlElement> Seat(RawClient& front, int room,
                                       const std::string& roomPassword = "");
    // Opens a meeting session and sends the room login with the seat's token.
    std::unique_ptr<RawClient> MeetingLogin(const TiXmlElement& seat, const std::string& userName,
                                            const std::string& roomPassword = "",
                                            int terminalType = 1);
    // Seat and meeting login in one, up to the meeting login being sent.
    Member Knock(const std::string& user, const char* password, int room,
                 const std::string& roomPassword = "");
    // A whole join: seat, room login, the login answer and the room data, then the start.
    Member Join(const std::string& user, const char* password, int room,
                const std::string& roomPassword = "");
    // The accounts "chair" and "ann" joined to the open room 1001, in that order; the chair has
    // heard Ann enter.
    void JoinChairAndAnn(Member& chair, Member& ann);
    // Reads the admitted member's login answer and room data, then starts the meeting.
    void CompleteJoin(Member& member);
    // Logs into a group room with the invitation (6624) a member of the main room received;
    // up to the room login being sent.
    Member EnterGroupRoom(const TiXmlElement& invite, const Member& invited,
                          const std::string& userName);

    uint16_t port_ = 0;
    std::unique_ptr<KxServer> server_;
};

// The command ids a client receives until one with `id` arrives (that one excluded); a
// missing `id` is reported as a test failure.
std::vector<int> IdsUntil(RawClient& client, int id);

// A chat to everyone whose text marks a point in every member's stream: what a request sent
// before it made the service send arrives before it.
std::string Marker(const std::string& text);
// The messages a client receives until the marker chat `text` arrives (that one excluded); a
// missing marker is reported as a test failure.
std::vector<std::unique_ptr<TiXmlElement>> UntilMarker(RawClient& client, const std::string& text);
// The users of a 6602 message, by id.
std::vector<int> UsersOf(const TiXmlElement& message);
// How many of `messages` have the command id `id`.
int CountOf(const std::vector<std::unique_ptr<TiXmlElement>>& messages, int id);

}  // namespace kxserver::test
