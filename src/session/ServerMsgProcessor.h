#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "base/WString.h"
#include "core/IAppComponent.h"
#include "core/PumpHandler.h"
#include "kx/SessionTypes.h"
#include "session/ISessionEventProcess.h"
#include "session/ServerMsgCodec.h"

namespace meetingcore {

// Pump message ids of the session processing.
inline constexpr uint32_t SESSION_MSG_NOTIFY = 10000;   // own pump: param2 session number
inline constexpr uint32_t SESSION_MSG_DELIVER = 1003;   // owner's pump: record type, SessionData
inline constexpr uint32_t SESSION_MSG_RECORD = 201888;  // own pump: extra is a HandedSessionRecord

// A session record handed over with SESSION_MSG_RECORD: the processor frees it (and the bytes
// it owns) once read.
struct HandedSessionRecord {
    kx::SessionRecord record;
    std::vector<uint8_t> bytes;  // what record.data points into
};

// Owns one session to a server: opens and closes it, frames and sends requests, reads the
// session's records on a pump of its own (decoding and typing data with its event process) and
// hands each result to its owner's callback on the owner's pump.
class ServerMsgProcessor final : public commonutil::IMsgHandler {
public:
    using Callback = std::function<void(int type, SessionData* data)>;

    explicit ServerMsgProcessor(std::unique_ptr<ISessionEventProcess> process);
    ServerMsgProcessor(const ServerMsgProcessor&) = delete;
    ServerMsgProcessor& operator=(const ServerMsgProcessor&) = delete;
    ~ServerMsgProcessor() override;

    // Takes the session manager and the pump factory of `app`, prepares the codec, starts the
    // processor's own pump (kind 2) and attaches to `owner` for SESSION_MSG_DELIVER. False,
    // doing nothing, without session manager, pump factory or owner.
    bool Init(IAppComponent* app, PumpHandler* owner);

    // Closes any open session, then opens one to `link` for `appId`. The session number, 0 when
    // the session manager refused it. The second text is not used.
    uint16_t Create1(const WBASELIB::WString& link, const WBASELIB::WString& unused, uint16_t appId,
                     Callback callback);
    uint16_t Create2(const std::string& link, const std::string& unused, uint16_t appId,
                     Callback callback);
    // Closes the current session, if any, and forgets the callback.
    void Closed();
    void SetCallback(Callback callback);

    // Frames and sends one request; true when the session manager took the frame.
    bool SendData(const TiXmlElement* cmd);

    // Lets `writer(cmd, args...)` fill an empty "cmd" element and sends it. False without a
    // session or session manager (nothing written) or when the writer answers false.
    template <class Writer, class... Args>
    bool SendRequest(Writer&& writer, Args&&... args) {
        if (sessionId_ == 0 || !sessions_) {
            return false;
        }
        TiXmlElement cmd("cmd");
        if (!std::forward<Writer>(writer)(&cmd, std::forward<Args>(args)...)) {
            return false;
        }
        return SendData(&cmd);
    }

    uint16_t GetSessionId() const { return sessionId_; }
    // The current session's server address in dotted form and its port; false when the session
    // manager cannot tell (no session, not connected).
    bool GetServerAddr(std::string& addr, int& port) const;
    // The same with the address as the session reports it: the first octet in the lowest byte.
    bool GetServerAddr(uint32_t& ip, int& port) const;

    // Registers the processor as handler of SESSION_MSG_RECORD on its own pump.
    bool RegisterRecordMsg();
    // The processor's own pump handler (none before Init).
    PumpHandler* GetOwnPump() { return ownPump_.get(); }

    bool HandleProcess(commonutil::Message* msg) override;

private:
    // What the session manager's notification function reaches: the processor's own pump,
    // cleared when the processor goes.
    struct NotifyTarget {
        std::mutex mutex;
        PumpHandler* pump = nullptr;
    };

    static void OnSessionNotify(uint32_t msgId, intptr_t param1, intptr_t sessionId, void* extra,
                                void* context);
    uint16_t Create(const std::string& link, uint16_t appId, Callback callback, const char* who);
    void ReadRecords(uint16_t sessionId);
    void ProcessRecord(const kx::SessionRecord& record);
    void Deliver(int type, SessionData* data);
    static void DeliverTo(ServerMsgProcessor* target, int type, SessionData* data);

    std::unique_ptr<ISessionEventProcess> process_;
    kx::ISessionManager* sessions_ = nullptr;
    kx::IMsgPumpFactory* pumpFactory_ = nullptr;
    kx::IMsgPump* pump_ = nullptr;
    std::unique_ptr<PumpHandler> ownPump_;
    PumpHandler* owner_ = nullptr;
    // Set and cleared on the owner's thread; read also by others (the address for reports).
    std::atomic<uint16_t> sessionId_{0};
    ServerMsgCodec codec_;
    // The callback is stored on the owner's thread and read on the owner's pump; the mutex lets
    // an owner that is not on its pump replace it safely. Never held while it runs.
    std::mutex callbackMutex_;
    Callback callback_;
    NotifyTarget notifyTarget_;
    kx::SessionNotify notify_{};
    // Results posted to the owner's pump and not yet delivered; the processor frees what is
    // left when it goes, since a late delivery message finds no target.
    std::mutex inFlightMutex_;
    // Held while a record is read and processed, and while the session is closed.
    std::mutex recordMutex_;
    std::set<SessionData*> inFlight_;
};

}  // namespace meetingcore
