#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "IConnection.h"
#include "Participant.h"
#include "platform/net/MediaPacket.h"

namespace kxserver {

class MeetingService;

// What the relay holds at most for one subscriber that reads slower than media comes: video
// (cameras and screens alike) beyond its bound is dropped until the stream's next key frame; audio
// beyond its bound goes to the transport, whose send-queue limit closes a session that does not
// read at all.
inline constexpr std::size_t kMaxQueuedVideo = 256 * 1024;
inline constexpr std::size_t kMaxQueuedAudio = 64 * 1024;
// Media goes straight to a session's transport while less than this waits there; above it the
// relay keeps the media itself, audio ahead of video.
inline constexpr std::size_t kTransportWatermark = 64 * 1024;
// What one session may ask the relay to keep.
inline constexpr std::size_t kMaxSubscriptions = 256;
inline constexpr std::size_t kMaxStreamsPerPublisher = 16;
// A stream whose publisher was asked for a key frame is not asked again within this, unless a
// key frame came in between.
inline constexpr std::chrono::milliseconds kKeyFrameRequestInterval{500};

// Which relay an instance is: the name its traces give it and which credential of the meeting
// login its joins must show. The media relay and the screen-sharing relay are alike otherwise.
struct RelayRole {
    const char* name = "relay";
    platform::net::MediaCredential Participant::*credential = &Participant::mediaCredential;
};
inline constexpr RelayRole kMediaRelayRole{};
inline constexpr RelayRole kScreenRelayRole{"screen relay", &Participant::screenCredential};

// A media relay: sessions join with the credential of their user's meeting login, publish
// audio, video and screen streams and subscribe to the streams of others in the same room.
// Driven by the router on the service's one thread, like the other services; it asks the
// meeting service who is in which room and hears from it when someone leaves.
class MediaRelay {
public:
    explicit MediaRelay(const MeetingService& meeting, RelayRole role = kMediaRelayRole)
        : meeting_(meeting), role_(role) {}
    MediaRelay(const MediaRelay&) = delete;
    MediaRelay& operator=(const MediaRelay&) = delete;

    void OnOpened(const ConnectionPtr& connection);
    // One packet body of a media session. False when the session must end (a malformed packet,
    // one the relay does not take from clients, a request before the join): the reason is
    // traced, the caller closes.
    bool OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body);
    void OnClosed(const ConnectionPtr& connection);
    // The user is no longer in the room: its media session ends.
    void OnLeft(uint32_t roomId, uint32_t userId);

    // Whether media waits at the relay for a session's transport to take it; Pump hands on what
    // the transports take now. The service calls Pump again a moment later while backlogged.
    bool Backlogged() const { return !backlogged_.empty(); }
    void Pump();

    // Bytes of media the relay holds for slow subscribers (the transports' queues not counted),
    // now and the most at once. Readable from any thread.
    std::size_t HeldBytes() const { return held_.load(); }
    std::size_t HeldBytesPeak() const { return heldPeak_.load(); }

private:
    struct StreamKey {
        uint32_t userId = 0;  // the publisher
        uint8_t mediaType = 0;
        uint8_t mediaId = 0;
        friend auto operator<=>(const StreamKey&, const StreamKey&) = default;
    };
    struct Counters {
        uint64_t packetsIn = 0;
        uint64_t bytesIn = 0;
        uint64_t packetsOut = 0;
        uint64_t bytesOut = 0;
        uint64_t dropped = 0;
        uint64_t keyFrameRequests = 0;
    };
    struct Subscription {
        bool paused = false;
        bool awaitingKeyFrame = false;  // pictures: nothing until a key frame
        bool lost = false;              // ... because this subscriber fell behind
        Counters counters;              // what this subscriber got and lost
    };
    using Body = std::shared_ptr<const std::vector<uint8_t>>;
    struct Session {
        ConnectionPtr connection;
        bool joined = false;
        uint32_t roomId = 0;
        uint32_t userId = 0;
        std::map<StreamKey, Subscription> subscriptions;
        std::deque<Body> audio;  // waiting for the transport, audio first
        std::deque<Body> video;
        std::size_t audioBytes = 0;
        std::size_t videoBytes = 0;
    };
    struct Stream {
        Counters counters;
        std::chrono::steady_clock::time_point keyFrameAsked{};  // none since the last key frame
    };
    struct Room {
        std::map<uint32_t, Session*> members;  // by user id
        std::map<StreamKey, Stream> streams;
        std::map<StreamKey, std::vector<Session*>> subscribers;
    };
    // The forwarded packet of one publish: written once, shared by the subscribers that keep it.
    struct Forwarded {
        const std::vector<uint8_t>& bytes;
        Body shared;
        bool video = false;  // a camera's or a screen's pictures
        bool keyFrame = false;
    };
    enum class Offer { kTaken, kNoRoom };

    bool Join(Session& session, const platform::net::MediaPacket& join);
    platform::net::MediaStatus CheckJoin(const platform::net::MediaPacket& join) const;
    void Publish(Session& session, const platform::net::MediaPacket& packet,
                 std::span<const uint8_t> body);
    Stream* StreamFor(Session& session, Room& room, const StreamKey& key);
    void Deliver(Session& subscriber, Subscription& subscription, Room& room, const StreamKey& key,
                 Stream& stream, Forwarded& packet);
    void Subscribe(Session& session, const platform::net::MediaPacket& packet);
    void Unsubscribe(Session& session, const platform::net::MediaPacket& packet);
    static void RemoveSubscriber(Room& room, const StreamKey& key, Session& session);
    void Pause(Session& session, const platform::net::MediaPacket& packet);
    void Unpublish(Session& session, const platform::net::MediaPacket& packet);
    void AnswerStats(Session& session);

    // Asks the publisher of `key` for a key frame on behalf of `subscription`, unless it was
    // asked a moment ago.
    void AskKeyFrame(Room& room, const StreamKey& key, Subscription& subscription);
    void EndStream(Room& room, const StreamKey& key);
    void Refuse(Session& session, platform::net::MediaPacketType request,
                platform::net::MediaStatus status, const StreamKey& key);
    void Send(Session& session, const platform::net::MediaPacket& packet);

    // Hands `packet` to the subscriber's transport or keeps it; kNoRoom when video would pass
    // its bound.
    Offer Hand(Session& subscriber, Forwarded& packet);
    // Moves kept media into the transport while it takes it, audio first.
    void Drain(Session& session);
    void Keep(Session& session, std::deque<Body>& queue, std::size_t& bytes, Body body);
    void Forget(std::size_t bytes) { held_ -= bytes; }

    // Ends the session's part in its room (streams, subscriptions, membership) and forgets it.
    void EndSession(uint64_t id);
    Session* Find(uint64_t id);
    static bool IsMedia(uint8_t mediaType);
    // Video and screens: pictures that decode from a key frame on.
    static bool IsPictures(uint8_t mediaType);

    const MeetingService& meeting_;
    const RelayRole role_;
    std::map<uint64_t, Session> sessions_;  // by connection id
    std::map<uint32_t, Room> rooms_;        // rooms with joined sessions
    std::set<uint64_t> backlogged_;         // sessions with media kept
    std::vector<uint8_t> scratch_;          // the forwarded packet being written
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> heldPeak_{0};
};

}  // namespace kxserver
