// Plays clients against the reference service's router with the demo deployment. Five sessions
// are open: 'a' and 'b' on the front server, 'A' and 'B' on the meeting server, 'e' on the
// entrance server. The input's records are separated by NUL bytes; each starts with its
// session, then 'd' and the message's text, or 'z' for the client closing the session (a fresh
// one of the same kind takes its place). In a text, $Ta, $Ua, $Ra and $Na stand for the token,
// room user id, room id and server node of session a's last seat (30005), $Tb... for b's, so a
// run can seat users and log them into the room.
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

// What the router sent a session is dropped, but for the seat answers whose values later
// records refer to.
class PlayedSession final : public kxserver::IConnection {
public:
    PlayedSession(uint64_t id, std::map<std::string, std::string>* seat) : id_(id), seat_(seat) {}
    uint64_t Id() const override { return id_; }
    void Send(const TiXmlElement& cmd) override {
        // Written out as the server would, for the serializer's sake.
        const std::string text = WBASELIB::XmlToCompactString(cmd);
        int id = 0;
        if (closed || !seat_ || cmd.QueryIntAttribute("id", &id) != TIXML_SUCCESS ||
            id != 30005) {
            return;
        }
        for (const auto& [name, field] : {std::pair{"T", "Token"}, std::pair{"U", "RoomUserID"},
                                          std::pair{"R", "RealRoomID"},
                                          std::pair{"N", "RoomSrvNodeID"}}) {
            const TiXmlElement* element = cmd.FirstChildElement(field);
            const char* value = element ? element->Attribute("val") : nullptr;
            (*seat_)[name] = value ? value : "";
        }
    }
    void Close() override { closed = true; }

    bool closed = false;

private:
    const uint64_t id_;
    std::map<std::string, std::string>* seat_;
};

struct Slot {
    char name;
    uint16_t app;
    std::shared_ptr<PlayedSession> session;
};

// The record's text with the $ names of the seats put in.
std::string Fill(std::string_view text, std::map<char, std::map<std::string, std::string>>& seats) {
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
    std::map<char, std::map<std::string, std::string>> seats;
    uint64_t nextId = 1;
    Slot slots[] = {{'a', kFront, nullptr},
                    {'b', kFront, nullptr},
                    {'A', kMeeting, nullptr},
                    {'B', kMeeting, nullptr},
                    {'e', kEntrance, nullptr}};
    const auto open = [&](Slot& slot) {
        const bool front = slot.app == kFront;
        slot.session =
            std::make_shared<PlayedSession>(nextId++, front ? &seats[slot.name] : nullptr);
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
