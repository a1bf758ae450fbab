/*
 * Joins a media room over one connection and reports how the session goes. Connect parses the link
 * and credential, builds the join packet and starts a Connector on the io thread. When the
 * connector is accepted, the connection is started and the join is sent, and the join's answer
 * moves the status to connected or refused. Every callback carries the generation that was current
 * when it was set up; Close and each Connect raise generation_ under mutex_, so callbacks of an
 * older session change nothing and tell no sink. Status changes go to the connection sink and to
 * every packet sink, and once connected, other packets go to the packet sinks.
 */
#include "KspConnection.h"

#include <string>
#include <vector>

#include <asio/post.hpp>

#include "base/Trace.h"
#include "platform/net/Connection.h"
#include "platform/net/Connector.h"
#include "platform/net/Link.h"

namespace kx::framework {

using platform::net::Connection;
using platform::net::Connector;
using platform::net::MediaPacket;
using platform::net::MediaPacketType;

KspConnection::KspConnection() : KspConnection(platform::net::Limits{}) {}

KspConnection::KspConnection(const platform::net::Limits& limits) : limits_(limits) {}

KspConnection::~KspConnection() {
    Close();
    io_.Stop();
}

KXRESULT KspConnection::QueryInterface(const Guid& iid, void** out) {
    return OfferBoth<IKspConnection, IKspMediaChannel>(IID_IKspConnection, IID_IKspMediaChannel,
                                                       iid, out);
}

int KspConnection::Connect(const char* link, uint16_t appId, uint32_t roomId, uint32_t userId,
                           const char* credential) {
    if (!link || !credential)
        return -1;
    std::vector<platform::net::LinkPiece> pieces = platform::net::ParseLink(link);
    const auto parsed = platform::net::ParseMediaCredential(credential);
    if (pieces.empty() || !parsed) {
        KX_TRACE("KspConnection::Connect unusable link or credential [%s].\n", link);
        return -1;
    }
    if (!io_.Start())
        return -1;
    // Raises the generation and drops any earlier connector or connection, so their late callbacks
    // are ignored from here on.
    Close();  // a session under way ends first

    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        join_ = MediaPacket{};
        join_.type = MediaPacketType::kJoin;
        join_.roomId = roomId;
        join_.userId = userId;
        join_.credential = *parsed;
        status_ = kKspStatusConnecting;
    }
    KX_TRACE("KspConnection::Connect %s app %u room %u user %u.\n", link, appId, roomId, userId);
    // The sinks hear of every status on the connection's thread, this one too.
    asio::post(io_.Context(), [this, generation] { Notify(generation, kKspStatusConnecting); });
    auto connector = Connector::Start(
        io_.Context(), std::move(pieces), {appId, static_cast<uint16_t>(kKspSessionDirect)},
        limits_, [this, generation](Connector::Result result, std::shared_ptr<Connection> made) {
            OnConnector(generation, static_cast<int>(result), std::move(made));
        });
    // Connector::Start ran outside the lock, so a Close or Connect may have come in between. For
    // example, this call took generation 5 and a Close made it 6; the new connector then belongs
    // to no session and is cancelled rather than kept.
    std::lock_guard lock(mutex_);
    if (generation == generation_)
        connector_ = std::move(connector);
    else
        connector->Cancel();
    // 0 only means the attempt started; the outcome arrives as a status.
    return 0;
}

int KspConnection::Close() {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connector> connector;
    IKspConnectionSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        // Taken out under the lock and dropped after it, so mutex_ is not held while cancelling or
        // closing.
        connection = std::move(connection_);
        connector = std::move(connector_);
        sink = sinkPointer_;
        status_ = kKspStatusIdle;
    }
    Drop(connection, connector);
    // A status call of the old session that is running now ends before Close returns; any
    // later one sees the new generation and says nothing.
    sink_.Replace(sink);
    return 0;
}

// The pointer is kept so that Close can hand the same sink back to sink_.
int KspConnection::SetSink(IKspConnectionSink* sink) {
    {
        std::lock_guard lock(mutex_);
        sinkPointer_ = sink;
    }
    sink_.Replace(sink);
    return 0;
}

bool KspConnection::SendMedia(const MediaPacket& packet) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        // Media goes out only after the join was accepted; before that, and after any close, the
        // answer is false.
        if (status_ != kKspStatusConnected)
            return false;
        connection = connection_;
    }
    return connection && connection->Send(platform::net::EncodeMediaPacket(packet));
}

int KspConnection::AddPacketSink(IKspPacketSink* sink) {
    return packetSinks_.Add(sink) ? 0 : -1;
}

uint32_t KspConnection::UserId() {
    std::lock_guard lock(mutex_);
    return join_.userId;
}

int KspConnection::RemovePacketSink(IKspPacketSink* sink) {
    return packetSinks_.Remove(sink) ? 0 : -1;
}

// Either pointer may be null; both are reset, so the caller's references are given up.
void KspConnection::Drop(std::shared_ptr<Connection>& connection,
                         std::shared_ptr<Connector>& connector) {
    if (connector)
        connector->Cancel();
    if (connection)
        connection->Close();
    connection.reset();
    connector.reset();
}

void KspConnection::OnConnector(uint64_t generation, int result,
                                std::shared_ptr<Connection> connection) {
    // Only Refused is reported as refused; every other failure of the connector is reported as
    // failed.
    if (static_cast<Connector::Result>(result) != Connector::Result::Accepted) {
        const bool refused = static_cast<Connector::Result>(result) == Connector::Result::Refused;
        KX_TRACE("KspConnection::OnConnector %s.\n", refused ? "refused" : "failed");
        SetStatus(generation, refused ? kKspStatusRefused : kKspStatusFailed);
        return;
    }
    std::vector<uint8_t> join;
    {
        std::lock_guard lock(mutex_);
        // The connection was made for a session that has ended, so it is closed without being
        // started.
        if (generation != generation_) {
            connection->Close();
            return;
        }
        connector_.reset();
        connection_ = connection;
        // Encoded under the lock because Connect writes join_ under the same lock.
        join = platform::net::EncodeMediaPacket(join_);
    }
    // The handlers carry the generation, so a packet or close of an abandoned connection is
    // ignored.
    connection->Start(
        {[this, generation](std::vector<uint8_t> body) { OnPacket(generation, body); },
         [this, generation](Connection::CloseReason) { OnClosed(generation); }});
    connection->Send(join);
}

void KspConnection::OnPacket(uint64_t generation, std::span<const uint8_t> body) {
    MediaPacket packet;
    std::string error;
    if (!platform::net::DecodeMediaPacket(body, packet, error)) {
        KX_TRACE("KspConnection::OnPacket bad packet: %s.\n", error.c_str());
        return;
    }
    if (packet.type != MediaPacketType::kJoinAnswer) {
        if (status_ != kKspStatusConnected)
            return;  // nothing but the join's answer comes before it
        packetSinks_.ForEach([&](IKspPacketSink* sink) {
            // Checked before each sink, so a Close during the loop stops the remaining deliveries.
            if (Current(generation))
                sink->OnKspPacket(packet);
        });
        return;
    }
    if (packet.status == platform::net::MediaStatus::kAccepted) {
        SetStatus(generation, kKspStatusConnected);
        return;
    }
    KX_TRACE("KspConnection::OnPacket join refused, status %u.\n",
             static_cast<unsigned>(packet.status));
    // The connector was already reset on acceptance, so only the connection needs dropping; the
    // generation stays, so the refused status still reaches the sinks.
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connector> connector;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        connection = std::move(connection_);
    }
    Drop(connection, connector);
    SetStatus(generation, kKspStatusRefused);
}

// A close after the join was accepted is reported as lost; a close before that is reported as
// failed.
void KspConnection::OnClosed(uint64_t generation) {
    int status = kKspStatusFailed;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        connection_.reset();
        if (status_ == kKspStatusConnected)
            status = kKspStatusLost;
    }
    KX_TRACE("KspConnection::OnClosed status %d.\n", status);
    SetStatus(generation, status);
}

bool KspConnection::Current(uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

// The status is stored only for the current session, and the sinks hear it only then.
void KspConnection::SetStatus(uint64_t generation, int status) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        status_ = status;
    }
    Notify(generation, status);
}

// The connection sink gets OnKspStatus and each packet sink OnKspChannelStatus; the generation is
// checked before each call.
void KspConnection::Notify(uint64_t generation, int status) {
    sink_.ForEach([&](IKspConnectionSink* sink) {
        if (Current(generation))
            sink->OnKspStatus(status);
    });
    packetSinks_.ForEach([&](IKspPacketSink* sink) {
        if (Current(generation))
            sink->OnKspChannelStatus(status);
    });
}

}  // namespace kx::framework
