/*
 * Relays media among the sessions of one room. A connection opens an unjoined session, joins a
 * room after its user's role credential is checked against the meeting service, and then publishes
 * streams and subscribes to other users' streams. Publish encodes each body once into scratch_ and
 * offers it to each subscriber through Deliver and Hand, which send it to the transport at once,
 * keep it in the session's audio or video queue, or drop video until the next key frame. Pump
 * later drains the sessions listed in backlogged_. Rooms hold raw Session pointers into sessions_,
 * so EndSession unhooks a session's streams, subscriptions and membership before erasing it.
 */
#include "MediaRelay.h"

#include <algorithm>

#include "MeetingService.h"
#include "base/Trace.h"

namespace kxserver {

using platform::net::MediaPacket;
using platform::net::MediaPacketType;
using platform::net::MediaStatus;
using platform::net::MediaStreamStats;

namespace {

// Widens the connection id to match the %llu trace format.
unsigned long long Id(const IConnection& connection) {
    return static_cast<unsigned long long>(connection.Id());
}

// Turns a status into text for traces; a value outside the listed enumerators falls through to the
// final "refused".
const char* StatusText(MediaStatus status) {
    switch (status) {
        case MediaStatus::kAccepted:
            return "accepted";
        case MediaStatus::kUnknownRoom:
            return "no such room";
        case MediaStatus::kNotInRoom:
            return "the user is not in the room";
        case MediaStatus::kBadCredential:
            return "not the credential of the user's meeting login";
        case MediaStatus::kAlreadyJoined:
            return "the session has joined already";
        case MediaStatus::kOwnStream:
            return "one's own stream";
        case MediaStatus::kTooManySubscriptions:
            return "too many subscriptions";
        case MediaStatus::kTooManyStreams:
            return "too many streams";
        case MediaStatus::kBadMediaType:
            return "not audio, video or screen";
        case MediaStatus::kNoSubscription:
            return "no such subscription";
    }
    return "refused";
}

}  // namespace

// Only audio, video and screen count as media; Publish and Subscribe refuse any other type with
// kBadMediaType.
bool MediaRelay::IsMedia(uint8_t mediaType) {
    return mediaType == platform::net::kMediaAudio || IsPictures(mediaType);
}

bool MediaRelay::IsPictures(uint8_t mediaType) {
    return mediaType == platform::net::kMediaVideo || mediaType == platform::net::kMediaScreen;
}

// The pointer stays valid while other sessions come and go, because std::map nodes do not move; it
// dangles once this id is erased.
MediaRelay::Session* MediaRelay::Find(uint64_t id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

// Every opened connection gets a session record, unjoined, so OnPacket can accept its join.
void MediaRelay::OnOpened(const ConnectionPtr& connection) {
    sessions_[connection->Id()].connection = connection;
}

void MediaRelay::OnClosed(const ConnectionPtr& connection) {
    EndSession(connection->Id());
}

// Nothing happens when the room has no joined sessions or the user has no session in it.
void MediaRelay::OnLeft(uint32_t roomId, uint32_t userId) {
    auto room = rooms_.find(roomId);
    if (room == rooms_.end()) {
        return;
    }
    auto member = room->second.members.find(userId);
    if (member == room->second.members.end()) {
        return;
    }
    // The ConnectionPtr is copied first, because EndSession erases the Session that member points
    // to and may erase the whole room.
    ConnectionPtr connection = member->second->connection;
    KX_TRACE("kxserver %s session:%llu ends: user %u left room %u.\n", role_.name, Id(*connection),
             userId, roomId);
    EndSession(connection->Id());
    // The connection is closed only after its state is gone, so an OnClosed that follows finds no
    // session and EndSession returns at once.
    connection->Close();
}

bool MediaRelay::OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body) {
    // A connection with no session, never opened or already ended, makes the caller close it.
    Session* session = Find(connection->Id());
    if (!session) {
        return false;
    }
    MediaPacket packet;
    std::string error;
    if (!platform::net::DecodeMediaPacket(body, packet, error)) {
        KX_TRACE("kxserver %s session:%llu malformed packet: %s.\n", role_.name, Id(*connection),
                 error.c_str());
        return false;
    }
    // A join is the only packet accepted before joining, and its result decides whether the
    // session goes on.
    if (packet.type == MediaPacketType::kJoin) {
        return Join(*session, packet);
    }
    if (!session->joined) {
        KX_TRACE("kxserver %s session:%llu %s before its join.\n", role_.name, Id(*connection),
                 platform::net::MediaPacketTypeName(packet.type));
        return false;
    }
    // After the join, each request returns true even when refused: the refusal goes back as a
    // kRefused packet, and the session stays open.
    switch (packet.type) {
        case MediaPacketType::kPublish:
            Publish(*session, packet, body);
            return true;
        case MediaPacketType::kSubscribe:
            Subscribe(*session, packet);
            return true;
        case MediaPacketType::kUnsubscribe:
            Unsubscribe(*session, packet);
            return true;
        case MediaPacketType::kPause:
            Pause(*session, packet);
            return true;
        case MediaPacketType::kUnpublish:
            Unpublish(*session, packet);
            return true;
        case MediaPacketType::kStatsRequest:
            AnswerStats(*session);
            return true;
        // Answers, refusals, key-frame requests and stream-ended notices flow only from the relay,
        // so a client that sends one is closed.
        default:
            KX_TRACE("kxserver %s session:%llu sent a %s, which only the relay sends.\n",
                     role_.name, Id(*connection), platform::net::MediaPacketTypeName(packet.type));
            return false;
    }
}

// ---- Joining ----------------------------------------------------------------------------------

MediaStatus MediaRelay::CheckJoin(const MediaPacket& join) const {
    // Checks run in order: the room must be known, the user must be in it, and then the
    // credentials must match.
    if (!meeting_.KnowsRoom(join.roomId)) {
        return MediaStatus::kUnknownRoom;
    }
    const Participant* user = meeting_.InRoom(join.roomId, join.userId);
    if (!user) {
        return MediaStatus::kNotInRoom;
    }
    // role_.credential is a pointer to a member, so the media relay and the screen relay compare
    // different credential fields of the same Participant.
    return platform::net::SameMediaCredential(user->*role_.credential, join.credential) ? MediaStatus::kAccepted
                                                                    : MediaStatus::kBadCredential;
}

// Every join gets a kJoinAnswer, a refused one included, before a false result makes the caller
// close. A second join on a joined session is answered with kAlreadyJoined and ends that session.
bool MediaRelay::Join(Session& session, const MediaPacket& join) {
    const MediaStatus status = session.joined ? MediaStatus::kAlreadyJoined : CheckJoin(join);
    MediaPacket answer;
    answer.type = MediaPacketType::kJoinAnswer;
    answer.status = status;
    Send(session, answer);
    if (status != MediaStatus::kAccepted) {
        KX_TRACE("kxserver %s session:%llu join of user %u to room %u refused: %s.\n", role_.name,
                 Id(*session.connection), join.userId, join.roomId, StatusText(status));
        return false;
    }
    // One media session per user in a room: a new join replaces the one before.
    const std::map<uint32_t, Session*>& members = rooms_[join.roomId].members;
    // The user's earlier session ends and closes: its streams end, so their subscribers get
    // kStreamEnded, and its subscriptions go.
    if (auto old = members.find(join.userId); old != members.end()) {
        ConnectionPtr replaced = old->second->connection;
        KX_TRACE("kxserver %s session:%llu replaced by session:%llu.\n", role_.name, Id(*replaced),
                 Id(*session.connection));
        EndSession(replaced->Id());
        replaced->Close();
    }
    session.joined = true;
    session.roomId = join.roomId;
    session.userId = join.userId;
    // The room is looked up again rather than through members, because ending the replaced session
    // erases the room when it was the last member.
    rooms_[join.roomId].members[join.userId] = &session;
    KX_TRACE("kxserver %s session:%llu joined: user %u in room %u.\n", role_.name,
             Id(*session.connection), join.userId, join.roomId);
    return true;
}

// ---- Forwarding -------------------------------------------------------------------------------

MediaRelay::Stream* MediaRelay::StreamFor(Session& session, Room& room, const StreamKey& key) {
    // An existing stream is returned without a limit check; only a new key counts against
    // kMaxStreamsPerPublisher.
    if (auto it = room.streams.find(key); it != room.streams.end()) {
        return &it->second;
    }
    // StreamKey orders by userId, then mediaType, then mediaId, so the range from {user, 0, 0} to
    // {user, 0xFF, 0xFF} holds all of that user's streams. With 16 streams of user 7 already
    // present, a 17th key is refused with kTooManyStreams.
    const auto first = room.streams.lower_bound(StreamKey{key.userId, 0, 0});
    const auto last = room.streams.upper_bound(StreamKey{key.userId, 0xFF, 0xFF});
    if (static_cast<std::size_t>(std::distance(first, last)) >= kMaxStreamsPerPublisher) {
        Refuse(session, MediaPacketType::kPublish, MediaStatus::kTooManyStreams, key);
        return nullptr;
    }
    KX_TRACE("kxserver %s: user %u in room %u publishes media %u of type %u.\n", role_.name,
             key.userId, session.roomId, static_cast<unsigned>(key.mediaId),
             static_cast<unsigned>(key.mediaType));
    // operator[] creates the stream with zero counters and no key-frame request pending.
    return &room.streams[key];
}

void MediaRelay::Publish(Session& session, const MediaPacket& packet,
                         std::span<const uint8_t> body) {
    // The publisher is the session's user, whatever the packet might claim.
    const StreamKey key{session.userId, packet.mediaType, packet.mediaId};
    // The refused packet is not forwarded, and the session stays open.
    if (!IsMedia(packet.mediaType)) {
        Refuse(session, MediaPacketType::kPublish, MediaStatus::kBadMediaType, key);
        return;
    }
    Room& room = rooms_[session.roomId];
    Stream* stream = StreamFor(session, room, key);
    if (!stream) {
        return;
    }
    // Input is counted even when nobody subscribes, so stats show published traffic with no
    // subscribers.
    ++stream->counters.packetsIn;
    stream->counters.bytesIn += body.size();
    // A key frame clears the request time, so the next loss may ask for a key frame at once rather
    // than after kKeyFrameRequestInterval.
    if (packet.KeyFrame()) {
        stream->keyFrameAsked = {};
    }
    auto subscribers = room.subscribers.find(key);
    // With no subscribers nothing is encoded.
    if (subscribers == room.subscribers.end()) {
        return;
    }
    // scratch_ is reused by every publish, and Forwarded only refers to it; Hand copies it into
    // shared, once per publish, for any subscriber that keeps the packet.
    platform::net::EncodeForwardedMedia(session.userId, body, scratch_);
    Forwarded forwarded{scratch_, nullptr, IsPictures(packet.mediaType), packet.KeyFrame()};
    for (Session* subscriber : subscribers->second) {
        // Only subscribers whose session still holds this subscription receive the packet.
        auto subscription = subscriber->subscriptions.find(key);
        if (subscription != subscriber->subscriptions.end()) {
            Deliver(*subscriber, subscription->second, room, key, *stream, forwarded);
        }
    }
}

void MediaRelay::Deliver(Session& subscriber, Subscription& subscription, Room& room,
                         const StreamKey& key, Stream& stream, Forwarded& packet) {
    // A paused subscription gets nothing, and nothing is counted as dropped.
    if (subscription.paused) {
        return;
    }
    const auto drop = [&] {
        ++subscription.counters.dropped;
        ++stream.counters.dropped;
        AskKeyFrame(room, key, subscription);
    };
    // Only pictures wait for a key frame; Hand sets awaitingKeyFrame only on video, so audio never
    // waits.
    if (packet.video && subscription.awaitingKeyFrame) {
        if (!packet.keyFrame) {
            // Frames before the first key frame could not be decoded; after a loss they count.
            if (subscription.lost) {
                drop();
            } else {
                // After a subscribe, resume or stream restart, frames are skipped without
                // counting, but each one can prompt a key-frame request, limited by the interval.
                AskKeyFrame(room, key, subscription);
            }
            return;
        }
    }
    if (Hand(subscriber, packet) == Offer::kNoRoom) {
        // Video first: this subscriber gets no more of the stream until its next key frame.
        subscription.awaitingKeyFrame = true;
        // lost marks the wait as caused by overflow, so the skipped frames that follow are counted
        // as dropped.
        subscription.lost = true;
        drop();
        return;
    }
    // A delivery ends any wait for a key frame.
    subscription.awaitingKeyFrame = false;
    subscription.lost = false;
    ++subscription.counters.packetsOut;
    // bytesOut counts the forwarded encoding, which also carries the publisher's id, so it need
    // not equal bytesIn.
    subscription.counters.bytesOut += packet.bytes.size();
    ++stream.counters.packetsOut;
    stream.counters.bytesOut += packet.bytes.size();
}

MediaRelay::Offer MediaRelay::Hand(Session& subscriber, Forwarded& packet) {
    // Kept media is drained first, so it goes out ahead of this packet and the order is kept.
    if (!subscriber.audio.empty() || !subscriber.video.empty()) {
        Drain(subscriber);
    }
    const std::size_t size = packet.bytes.size();
    // Video goes straight only when both queues are empty; audio needs only the audio queue empty,
    // so audio may overtake kept video but never kept audio.
    const bool clear = packet.video ? subscriber.audio.empty() && subscriber.video.empty()
                                    : subscriber.audio.empty();
    // With 70 KiB already waiting in the transport (above 64 KiB), the packet is kept even when
    // the queues are empty.
    if (clear && subscriber.connection->QueuedBytes() < kTransportWatermark) {
        subscriber.connection->SendPacket(packet.bytes);
        return Offer::kTaken;
    }
    // With 250 KiB of video kept, a 10 KiB frame would pass 256 KiB, so Hand returns kNoRoom and
    // Deliver drops it.
    if (packet.video && subscriber.videoBytes + size > kMaxQueuedVideo) {
        return Offer::kNoRoom;
    }
    if (!packet.video && subscriber.audioBytes + size > kMaxQueuedAudio) {
        // Audio is never dropped: the transport takes it all, and closes the session once its
        // own limit is passed.
        while (!subscriber.audio.empty()) {
            subscriber.connection->SendPacket(*subscriber.audio.front());
            subscriber.audioBytes -= subscriber.audio.front()->size();
            // held_ goes down with each packet that leaves a queue.
            Forget(subscriber.audio.front()->size());
            subscriber.audio.pop_front();
        }
        subscriber.connection->SendPacket(packet.bytes);
        return Offer::kTaken;
    }
    // The copy is made at most once per publish and is shared by every subscriber that keeps it.
    if (!packet.shared) {
        packet.shared = std::make_shared<const std::vector<uint8_t>>(packet.bytes);
    }
    if (packet.video) {
        Keep(subscriber, subscriber.video, subscriber.videoBytes, packet.shared);
    } else {
        Keep(subscriber, subscriber.audio, subscriber.audioBytes, packet.shared);
    }
    return Offer::kTaken;
}

// The bytes count for the queue, for held_ and for heldPeak_. held_ is atomic because it is read
// from other threads. compare_exchange_weak reloads peak on failure, so the loop stops once the
// stored peak is at least now.
void MediaRelay::Keep(Session& session, std::deque<Body>& queue, std::size_t& bytes, Body body) {
    bytes += body->size();
    const std::size_t now = held_ += body->size();
    std::size_t peak = heldPeak_.load();
    while (now > peak && !heldPeak_.compare_exchange_weak(peak, now)) {
    }
    queue.push_back(std::move(body));
    // backlogged_ makes Pump return to this session.
    backlogged_.insert(session.connection->Id());
}

void MediaRelay::Drain(Session& session) {
    // Each pass sends one packet, from the audio queue while it has any and from the video queue
    // after. It stops at the watermark and leaves the session backlogged; it leaves backlogged_
    // only when both queues are empty.
    while (session.connection->QueuedBytes() < kTransportWatermark) {
        const bool audio = !session.audio.empty();
        std::deque<Body>& queue = audio ? session.audio : session.video;
        if (queue.empty()) {
            backlogged_.erase(session.connection->Id());
            return;
        }
        const std::size_t size = queue.front()->size();
        session.connection->SendPacket(*queue.front());
        queue.pop_front();
        (audio ? session.audioBytes : session.videoBytes) -= size;
        Forget(size);
    }
}

void MediaRelay::Pump() {
    // Draining may take sessions out of the set.
    const std::vector<uint64_t> waiting(backlogged_.begin(), backlogged_.end());
    // Find skips ids whose session is gone.
    for (uint64_t id : waiting) {
        if (Session* session = Find(id)) {
            Drain(*session);
        }
    }
}

void MediaRelay::AskKeyFrame(Room& room, const StreamKey& key, Subscription& subscription) {
    auto stream = room.streams.find(key);
    auto publisher = room.members.find(key.userId);
    // When the stream has not started or its publisher is no longer a member, nothing is sent.
    if (stream == room.streams.end() || publisher == room.members.end()) {
        return;  // the stream starts with a key frame
    }
    const auto now = std::chrono::steady_clock::now();
    Stream& s = stream->second;
    // A zero time_point means no request since the last key frame, so the first request always
    // goes. Asked at t, a request at t+200 ms is suppressed, and one at t+600 ms is sent.
    if (s.keyFrameAsked != std::chrono::steady_clock::time_point{} &&
        now - s.keyFrameAsked < kKeyFrameRequestInterval) {
        return;
    }
    s.keyFrameAsked = now;
    // Requests are counted only when sent, on the stream and on the subscription that triggered
    // them; subscriptions suppressed within the interval count nothing.
    ++s.counters.keyFrameRequests;
    ++subscription.counters.keyFrameRequests;
    MediaPacket request;
    request.type = MediaPacketType::kKeyFrameRequest;
    request.mediaType = key.mediaType;
    request.mediaId = key.mediaId;
    Send(*publisher->second, request);
}

// ---- Subscriptions ----------------------------------------------------------------------------

void MediaRelay::Subscribe(Session& session, const MediaPacket& packet) {
    // The key names the publisher from the packet, unlike Publish, which uses the session's own
    // user.
    const StreamKey key{packet.userId, packet.mediaType, packet.mediaId};
    MediaStatus status = MediaStatus::kAccepted;
    if (!IsMedia(packet.mediaType)) {
        status = MediaStatus::kBadMediaType;
    } else if (packet.userId == session.userId) {
        status = MediaStatus::kOwnStream;
    } else if (!meeting_.InRoom(session.roomId, packet.userId)) {
        status = MediaStatus::kNotInRoom;
    } else if (session.subscriptions.count(key) != 0) {
        // A repeated subscribe is ignored: no refusal, and no new key-frame request.
        return;  // subscribed already
    } else if (session.subscriptions.size() >= kMaxSubscriptions) {
        status = MediaStatus::kTooManySubscriptions;
    }
    if (status != MediaStatus::kAccepted) {
        Refuse(session, MediaPacketType::kSubscribe, status, key);
        return;
    }
    Subscription& subscription = session.subscriptions[key];
    Room& room = rooms_[session.roomId];
    room.subscribers[key].push_back(&session);
    // A new picture subscription waits for a key frame; AskKeyFrame sends nothing while the stream
    // does not exist yet.
    if (IsPictures(key.mediaType)) {
        subscription.awaitingKeyFrame = true;
        AskKeyFrame(room, key, subscription);
    }
}

void MediaRelay::Unsubscribe(Session& session, const MediaPacket& packet) {
    const StreamKey key{packet.userId, packet.mediaType, packet.mediaId};
    // An unknown subscription is refused with kNoSubscription.
    if (session.subscriptions.erase(key) == 0) {
        Refuse(session, MediaPacketType::kUnsubscribe, MediaStatus::kNoSubscription, key);
        return;
    }
    RemoveSubscriber(rooms_[session.roomId], key, session);
}

void MediaRelay::RemoveSubscriber(Room& room, const StreamKey& key, Session& session) {
    auto subscribers = room.subscribers.find(key);
    if (subscribers == room.subscribers.end()) {
        return;
    }
    std::erase(subscribers->second, &session);
    // The empty list is removed, so Publish finds no subscribers and skips the encoding.
    if (subscribers->second.empty()) {
        room.subscribers.erase(subscribers);
    }
}

void MediaRelay::Pause(Session& session, const MediaPacket& packet) {
    const StreamKey key{packet.userId, packet.mediaType, packet.mediaId};
    auto it = session.subscriptions.find(key);
    if (it == session.subscriptions.end()) {
        Refuse(session, MediaPacketType::kPause, MediaStatus::kNoSubscription, key);
        return;
    }
    Subscription& subscription = it->second;
    // Only a change from paused to running counts as resumed; pausing, or unpausing twice, asks
    // for nothing.
    const bool resumed = subscription.paused && !packet.pause;
    subscription.paused = packet.pause;
    // Frames skipped while paused leave pictures undecodable, so they wait for a key frame; lost
    // is false so the skipped frames are not counted as dropped. Audio simply resumes.
    if (resumed && IsPictures(key.mediaType)) {
        subscription.awaitingKeyFrame = true;
        subscription.lost = false;
        AskKeyFrame(rooms_[session.roomId], key, subscription);
    }
}

void MediaRelay::Unpublish(Session& session, const MediaPacket& packet) {
    const StreamKey key{session.userId, packet.mediaType, packet.mediaId};
    Room& room = rooms_[session.roomId];
    // Only the session's own streams can be unpublished; an unknown key is traced, and no refusal
    // is sent.
    if (room.streams.count(key) == 0) {
        KX_TRACE(
            "kxserver %s session:%llu unpublished media %u of type %u, which it did not "
            "publish.\n",
            role_.name, Id(*session.connection), static_cast<unsigned>(key.mediaId),
            static_cast<unsigned>(key.mediaType));
        return;
    }
    EndStream(room, key);
}

// Traces the final counters, erases the stream and sends kStreamEnded to its subscribers, whose
// subscriptions remain, so a stream restarted with the same key reaches them again.
void MediaRelay::EndStream(Room& room, const StreamKey& key) {
    auto it = room.streams.find(key);
    if (it == room.streams.end()) {
        return;
    }
    const Counters& c = it->second.counters;
    KX_TRACE(
        "kxserver %s: media %u of type %u of user %u ended: received %llu packets (%llu "
        "bytes), forwarded %llu packets (%llu bytes), dropped %llu, key-frame requests %llu.\n",
        role_.name, static_cast<unsigned>(key.mediaId), static_cast<unsigned>(key.mediaType),
        key.userId, static_cast<unsigned long long>(c.packetsIn),
        static_cast<unsigned long long>(c.bytesIn), static_cast<unsigned long long>(c.packetsOut),
        static_cast<unsigned long long>(c.bytesOut), static_cast<unsigned long long>(c.dropped),
        static_cast<unsigned long long>(c.keyFrameRequests));
    room.streams.erase(it);
    auto subscribers = room.subscribers.find(key);
    if (subscribers == room.subscribers.end()) {
        return;
    }
    MediaPacket ended;
    ended.type = MediaPacketType::kStreamEnded;
    ended.userId = key.userId;
    ended.mediaType = key.mediaType;
    ended.mediaId = key.mediaId;
    for (Session* subscriber : subscribers->second) {
        Send(*subscriber, ended);
        // Should the stream start again, it starts from a key frame.
        Subscription& subscription = subscriber->subscriptions[key];
        subscription.awaitingKeyFrame = IsPictures(key.mediaType);
        subscription.lost = false;
    }
}

void MediaRelay::AnswerStats(Session& session) {
    MediaPacket answer;
    answer.type = MediaPacketType::kStatsAnswer;
    // A published entry takes both input and output from the stream's counters; a received entry
    // takes input from the stream, or zeros when it is not running, and output from the
    // subscription.
    const auto entry = [](MediaStreamStats::Kind kind, const StreamKey& key, const Counters& in,
                          const Counters& out) {
        return MediaStreamStats{kind,         key.userId,          key.mediaType,  key.mediaId,
                                in.packetsIn, in.bytesIn,          out.packetsOut, out.bytesOut,
                                out.dropped,  out.keyFrameRequests};
    };
    Room& room = rooms_[session.roomId];
    for (const auto& [key, stream] : room.streams) {
        if (key.userId == session.userId) {
            answer.stats.push_back(
                entry(MediaStreamStats::Kind::kPublished, key, stream.counters, stream.counters));
        }
    }
    for (const auto& [key, subscription] : session.subscriptions) {
        auto stream = room.streams.find(key);
        const Counters none;
        answer.stats.push_back(entry(MediaStreamStats::Kind::kReceived, key,
                                     stream == room.streams.end() ? none : stream->second.counters,
                                     subscription.counters));
    }
    Send(session, answer);
}

// ---- Sessions ---------------------------------------------------------------------------------

void MediaRelay::Refuse(Session& session, MediaPacketType request, MediaStatus status,
                        const StreamKey& key) {
    // The kRefused packet carries the request type and the stream key, so the client can match it
    // to its request.
    KX_TRACE("kxserver %s session:%llu %s of media %u of type %u of user %u refused: %s.\n",
             role_.name, Id(*session.connection), platform::net::MediaPacketTypeName(request),
             static_cast<unsigned>(key.mediaId), static_cast<unsigned>(key.mediaType), key.userId,
             StatusText(status));
    MediaPacket refused;
    refused.type = MediaPacketType::kRefused;
    refused.request = request;
    refused.status = status;
    refused.userId = key.userId;
    refused.mediaType = key.mediaType;
    refused.mediaId = key.mediaId;
    Send(session, refused);
}

void MediaRelay::Send(Session& session, const MediaPacket& packet) {
    // Control packets bypass the relay's queues and the watermark, so they can overtake kept
    // media.
    session.connection->SendPacket(platform::net::EncodeMediaPacket(packet));
}

void MediaRelay::EndSession(uint64_t id) {
    auto it = sessions_.find(id);
    // An unknown id is a no-op, so ending a session from OnLeft or Join and then again from
    // OnClosed does no harm.
    if (it == sessions_.end()) {
        return;
    }
    Session& session = it->second;
    if (session.joined) {
        Room& room = rooms_[session.roomId];
        const auto first = room.streams.lower_bound(StreamKey{session.userId, 0, 0});
        const auto last = room.streams.upper_bound(StreamKey{session.userId, 0xFF, 0xFF});
        // The keys are copied first, because EndStream erases entries from room.streams.
        std::vector<StreamKey> own;
        for (auto s = first; s != last; ++s) {
            own.push_back(s->first);
        }
        for (const StreamKey& key : own) {
            EndStream(room, key);
        }
        for (const auto& [key, subscription] : session.subscriptions) {
            RemoveSubscriber(room, key, session);
        }
        // Membership is removed only while it points at this session, so ending one session never
        // unregisters another session of the same user.
        if (auto member = room.members.find(session.userId);
            member != room.members.end() && member->second == &session) {
            room.members.erase(member);
        }
        // The last member's departure erases the room, along with its streams and subscriber
        // lists.
        if (room.members.empty()) {
            rooms_.erase(session.roomId);
        }
    }
    // Bytes still kept for this session leave held_ with it.
    Forget(session.audioBytes + session.videoBytes);
    backlogged_.erase(id);
    sessions_.erase(it);
}

}  // namespace kxserver
