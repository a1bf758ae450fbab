// Plays clients against the reference service's router with the demo deployment. Five sessions
// are open: 'a' and 'b' on the front server, 'A' and 'B' on the meeting server, 'e' on the
// entrance server. The input's records are separated by NUL bytes; each starts with its
// session, then 'd' and the message's text, or 'z' for the client closing the session (a fresh
// one of the same kind takes its place). In a text, $Ta, $Ua, $Ra and $Na stand for the token,
// room user id, room id and server node of user a's last seat, $Tb... for b's, so a run can
// seat users and log them into the room. A seat is the 30005 answer on front session a, or a
// group-room invitation (6624) on meeting session A, which keeps the user id and takes the
// group room's token, room and node: a fresh meeting session can then log into the group room.
#include <cctype>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <tinyxml.h>

#include "FuzzSupport.h"
#include "ServiceRouter.h"

namespace {

constexpr int kMaxRecords = 64;
constexpr uint16_t kFront = 20;
constexpr uint16_t kMeeting = 11;
constexpr uint16_t kEntrance = 8;

using Seat = std::map<std::string, std::string>;
using SeatFields = std::initializer_list<std::pair<const char*, const char*>>;

// What the router sent a session is dropped, but for the seats whose values later records
// refer to.
class PlayedSession final : public kxserver::IConnection {
public:
    PlayedSession(uint64_t id, uint16_t seatAnswer, Seat* seat)
        : id_(id), seatAnswer_(seatAnswer), seat_(seat) {}
    uint64_t Id() const override { return id_; }
    void Send(const TiXmlElement& cmd) override {
        // Written out as the server would, for the serializer's sake.
        const std::string text = WBASELIB::XmlToCompactString(cmd);
        int id = 0;
        if (closed || !seat_ || cmd.QueryIntAttribute("id", &id) != TIXML_SUCCESS ||
            id != seatAnswer_) {
            return;
        }
        if (id == kSeatAnswer) {
            Keep(
                cmd,
                {{"T", "Token"}, {"U", "RoomUserID"}, {"R", "RealRoomID"}, {"N", "RoomSrvNodeID"}});
        } else {
            Keep(cmd, {{"T", "Token"}, {"R", "RoomID"}, {"N", "RoomSrvNodeID"}});
        }
    }
    bool SendPacket(std::span<const uint8_t>) override { return !closed; }
    std::size_t QueuedBytes() const override { return 0; }
    void Close() override { closed = true; }

    static constexpr uint16_t kSeatAnswer = 30005;
    static constexpr uint16_t kGroupInvitation = 6624;
    bool closed = false;

private:
    void Keep(const TiXmlElement& cmd, SeatFields fields) {
        for (const auto& [name, field] : fields) {
            const TiXmlElement* element = cmd.FirstChildElement(field);
            const char* value = element ? element->Attribute("val") : nullptr;
            (*seat_)[name] = value ? value : "";
        }
    }

    const uint64_t id_;
    const uint16_t seatAnswer_;  // the message that carries a seat on this kind of session
    Seat* seat_;
};

struct Slot {
    char name;
    uint16_t app;
    std::shared_ptr<PlayedSession> session;
};

// The record's text with the $ names of the seats put in.
std::string Fill(std::string_view text, std::map<char, Seat>& seats) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 2 < text.size() && (text[i + 2] == 'a' || text[i + 2] == 'b')) {
            const auto& seat = seats[text[i + 2]];
            if (auto it = seat.find(std::string(1, text[i + 1])); it != seat.end()) {
                out += it->second;
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

kxserver::Deployment& Demo() {
    static kxserver::Deployment* demo = [] {
        auto* loaded = new kxserver::Deployment;
        std::string error;
        if (!kxserver::LoadDeploymentFile(KXSERVER_DEMO_DEPLOYMENT, *loaded, error)) {
            __builtin_trap();
        }
        return loaded;
    }();
    return *demo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    kxserver::ServiceRouter router(Demo(), {}, {});
    std::map<char, Seat> seats;  // by user: 'a' for sessions a and A, 'b' for b and B
    uint64_t nextId = 1;
    Slot slots[] = {{'a', kFront, nullptr},
                    {'b', kFront, nullptr},
                    {'A', kMeeting, nullptr},
                    {'B', kMeeting, nullptr},
                    {'e', kEntrance, nullptr}};
    const auto open = [&](Slot& slot) {
        const char user = static_cast<char>(std::tolower(static_cast<unsigned char>(slot.name)));
        if (slot.app == kEntrance) {
            slot.session = std::make_shared<PlayedSession>(nextId++, 0, nullptr);
        } else {
            const uint16_t answer =
                slot.app == kFront ? PlayedSession::kSeatAnswer : PlayedSession::kGroupInvitation;
            slot.session = std::make_shared<PlayedSession>(nextId++, answer, &seats[user]);
        }
        router.OnOpened(slot.session, slot.app);
    };
    for (Slot& slot : slots) {
        open(slot);
    }
    fuzzsupport::ForEachRecord(data, size, kMaxRecords, [&](std::string_view record) {
        if (record.size() < 2) {
            return;
        }
        for (Slot& slot : slots) {
            if (slot.name != record[0]) {
                continue;
            }
            if (record[1] == 'd') {
                const std::string text = Fill(record.substr(2), seats);
                if (!router.OnText(slot.session, text.data(), text.size())) {
                    slot.session->Close();
                }
            } else if (record[1] == 'z') {
                slot.session->Close();
            }
        }
        // The transport tells the router of every close after the call that made it.
        for (Slot& slot : slots) {
            if (slot.session->closed) {
                router.OnClosed(slot.session);
                open(slot);
            }
        }
    });
    for (Slot& slot : slots) {
        router.OnClosed(slot.session);
    }
    return 0;
}
