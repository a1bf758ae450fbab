// A small media relay for the media engine's tests, on loopback: accepts every join, forwards
// each publish to the sessions subscribed to it (unless they paused it) and asks the publisher
// for a key frame when a subscription starts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/net/Acceptor.h"
#include "platform/net/IoThread.h"
#include "platform/net/MediaPacket.h"

namespace testsupport {

// The acceptor listens on io_'s context. mutex_ guards sessions_ and forwarded_, which both the
// packet callback and the close callback of each connection use.
class LoopbackRelay {
public:
    using StreamKey = std::tuple<uint32_t, uint8_t, uint8_t>;  // publisher, type, id

    LoopbackRelay() {
        io_.Start();
        std::error_code ec;
        // Port 0 lets the system pick a free port. For each hello the factory returns a handler
        // that adopts the new connection. If Listen fails, acceptor_ stays empty and Link reports
        // port 0.
        acceptor_ = platform::net::Acceptor::Listen(
            io_.Context(), "127.0.0.1", 0, {},
            [this](const platform::net::Hello&) {
                return [this](std::shared_ptr<platform::net::Connection> connection,
                              const platform::net::Hello&) { Adopt(std::move(connection)); };
            },
            ec);
    }
    ~LoopbackRelay() {
        // The acceptor is closed before io_ stops, so no new connection is adopted during
        // shutdown.
        if (acceptor_)
            acceptor_->Close();
        io_.Stop();
    }

    std::string Link() const {
        return "tcp:127.0.0.1:" + std::to_string(acceptor_ ? acceptor_->Port() : 0) + ";";
    }
    // Media packets forwarded so far of a stream.
    uint64_t Forwarded(const StreamKey& stream) {
        std::lock_guard lock(mutex_);
        // operator[] inserts a zero entry for a stream never forwarded, so it returns 0 rather
        // than failing.
        return forwarded_[stream];
    }

private:
    struct Session {
        std::shared_ptr<platform::net::Connection> connection;
        uint32_t userId = 0;
        std::set<StreamKey> subscribed;
        // Keys in `paused` are still subscribed. Unsubscribing removes a key from both sets.
        std::set<StreamKey> paused;
    };

    void Adopt(std::shared_ptr<platform::net::Connection> connection) {
        auto session = std::make_shared<Session>();
        session->connection = connection;
        // The callbacks hold only a weak_ptr. Since a Session owns its connection, sessions_ stays
        // the session's owner, and packets arriving after the session is gone are ignored.
        std::weak_ptr<Session> weak = session;
        connection->Start({[this, weak](std::vector<uint8_t> body) {
                               if (auto s = weak.lock())
                                   OnPacket(*s, body);
                           },
                           [this, weak](platform::net::Connection::CloseReason) {
                               std::lock_guard lock(mutex_);
                               // The closed session is found by comparing each entry with
                               // weak.lock(). When the lock fails, nothing matches and nothing is
                               // erased.
                               std::erase_if(sessions_, [&](auto& s) { return s == weak.lock(); });
                           }});
        std::lock_guard lock(mutex_);
        // Start is called before the session is added, so a packet handled in that gap still
        // reaches the session through the weak pointer.
        sessions_.push_back(session);
    }

    void Send(Session& session, platform::net::MediaPacket packet) {
        session.connection->Send(platform::net::EncodeMediaPacket(packet));
    }

    void OnPacket(Session& session, const std::vector<uint8_t>& body) {
        using platform::net::MediaPacketType;
        platform::net::MediaPacket packet;
        std::string error;
        // Packets that fail to decode are dropped without an answer.
        if (!platform::net::DecodeMediaPacket(body, packet, error))
            return;
        // The lock is held for the whole dispatch, including the sends made by RequestKeyFrame and
        // Forward.
        std::lock_guard lock(mutex_);
        const StreamKey key{packet.userId, packet.mediaType, packet.mediaId};
        switch (packet.type) {
            case MediaPacketType::kJoin: {
                // The user id from the join identifies this session as a publisher later. The
                // answer leaves its status at the default, so every join gets the same answer.
                session.userId = packet.userId;
                platform::net::MediaPacket answer;
                answer.type = MediaPacketType::kJoinAnswer;
                Send(session, answer);
                return;
            }
            case MediaPacketType::kSubscribe:
                session.subscribed.insert(key);
                RequestKeyFrame(key);
                return;
            case MediaPacketType::kUnsubscribe:
                session.subscribed.erase(key);
                session.paused.erase(key);
                return;
            case MediaPacketType::kPause:
                // Resuming requests a key frame, so the subscriber can decode again without the
                // frames it skipped while paused.
                if (packet.pause) {
                    session.paused.insert(key);
                } else {
                    session.paused.erase(key);
                    RequestKeyFrame(key);
                }
                return;
            case MediaPacketType::kPublish:
                // The publisher is the user id this session joined with, not the userId field of
                // the publish.
                Forward(session.userId, packet.mediaType, packet.mediaId, body);
                return;
            default:
                return;
        }
    }

    // The caller holds mutex_. Every session whose joined user matches the key's publisher gets a
    // request. With no such session, nothing is sent.
    void RequestKeyFrame(const StreamKey& key) {
        for (auto& publisher : sessions_) {
            if (publisher->userId != std::get<0>(key))
                continue;
            platform::net::MediaPacket request;
            request.type = platform::net::MediaPacketType::kKeyFrameRequest;
            request.mediaType = std::get<1>(key);
            request.mediaId = std::get<2>(key);
            Send(*publisher, request);
        }
    }

    void Forward(uint32_t userId, uint8_t type, uint8_t id, const std::vector<uint8_t>& publish) {
        const StreamKey key{userId, type, id};
        std::vector<uint8_t> media;
        // The forwarded packet is encoded once and sent to each subscriber.
        platform::net::EncodeForwardedMedia(userId, publish, media);
        for (auto& subscriber : sessions_) {
            if (subscriber->subscribed.contains(key) && !subscriber->paused.contains(key)) {
                subscriber->connection->Send(media);
                // The count rises once per delivery. For example, one publish reaching two
                // unpaused subscribers adds 2.
                forwarded_[key]++;
            }
        }
    }

    platform::net::IoThread io_;
    std::shared_ptr<platform::net::Acceptor> acceptor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::map<StreamKey, uint64_t> forwarded_;
};

}  // namespace testsupport
