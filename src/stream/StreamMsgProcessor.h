#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <tinyxml.h>

#include "base/Message.h"
#include "base/WElementAllocator.h"
#include "base/WMsgQueue.h"
#include "base/WThread.h"
#include "kx/IWNetwork.h"
#include "platform/ProcessLaunch.h"
#include "session/ServerMsgCodec.h"
#include "stream/ListenPortSearch.h"
#include "stream/StreamCommands.h"

namespace meetingcore {

// Drives the recording helper: starts it, listens for it on a loopback port under application
// 2025, exchanges the commands with it on its own thread, watches it with a heart beat and
// starts it again when it stops answering. The media data travels through the stream rings and
// the recording ring, not through this session.
class StreamMsgProcessor : public WBASELIB::WThread {
public:
    static constexpr uint16_t kAppId = 2025;
    static constexpr uint32_t kMsgSession = 2025;
    static constexpr uint16_t kFirstPort = 9088;
    static constexpr int kRestartAfter = 2;  // timeout counts before the helper is started again

    struct Options {
        uint16_t startPort = kFirstPort;
        TcpTablePaths tables;
        // The helper's program; "tandrel" in the client's folder when empty.
        std::filesystem::path program;
        std::chrono::milliseconds heartBeat{3000};
        std::chrono::milliseconds silence{10000};
        // Only a session whose peer is the helper process started here is taken (its socket
        // found in the system's TCP table and among the process' descriptors). Tests that play
        // the helper from their own process turn this off.
        bool onlyOwnHelper = true;
    };

    using ResultCallback = std::function<void(int result)>;
    using AddInputCallback =
        std::function<void(int result, int handle, uint32_t userId, int mediaType, int mediaId)>;

    StreamMsgProcessor();
    ~StreamMsgProcessor() override;

    // Picks the port, listens, registers 2025, starts the thread and the helper. False when the
    // listener, the registration or the thread cannot be had (traced); a helper that does not
    // start is traced and started again by the heart beat.
    bool Init(kx::IWNetwork* network, const Options& options);
    bool Init(kx::IWNetwork* network) { return Init(network, Options{}); }
    // Stops the thread, closes the session and the listener, ends the helper and forgets the
    // callbacks.
    void Release();

    uint16_t ListenPort() const { return port_; }
    bool HasSession() const { return session_.load() != 0; }
    // The last record time the helper reported (seconds).
    int GetRecordTime() const { return recordTime_.load(); }

    // Requests: false when there is no helper session or the command cannot be sent. Those with
    // an answer keep their callback until it comes (called on the processor's thread).
    bool SendStartRecordRequest(const kx::RecorderParams& params, const std::string& fileUtf8,
                                ResultCallback callback);
    bool SendRecordOperation(int operation, ResultCallback callback = {});
    bool SendAudioFormat(const kx::AudioWaveFormat& format);
    bool SendAddInput(int contextId, uint32_t userId, int mediaType, int mediaId,
                      AddInputCallback callback);
    bool SendRemoveInput(int contextId, int inputId, ResultCallback callback = {});
    bool SendStartPushLive(const stream::LivePushCommand& command, ResultCallback callback);
    bool SendStopPushLive(int contextId);

    // Called on the processor's thread after the helper was started again by the heart beat
    // (what ran on the old helper is gone).
    void SetRestartListener(std::function<void()> listener);

    unsigned ThreadProcEx() override;

private:
    static void OnSessionNotify(uint32_t msgId, intptr_t type, intptr_t sessionId, void* extra,
                                void* context);
    bool RunAssistProcess();
    bool Send(const TiXmlElement& cmd);
    void HandleSessionMessage(uint16_t sessionId);
    void HandleRecord(const kx::SessionRecord& record);
    // Whether the accepted session's peer is the helper process started here.
    bool PeerIsOwnHelper(uint16_t sessionId);
    void Dispatch(const TiXmlElement& cmd);
    void HeartBeat();
    void DropCallbacks();
    template <class Callback>
    Callback TakeFirst(std::deque<Callback>& queue);

    kx::IWNetwork* network_ = nullptr;
    Options options_;
    uint16_t port_ = kFirstPort;
    bool listening_ = false;
    bool registered_ = false;
    std::atomic<uint16_t> session_{0};
    std::atomic<int> recordTime_{0};
    std::chrono::steady_clock::time_point lastReceived_;
    std::chrono::steady_clock::time_point lastBeat_;
    uint16_t timeoutCount_ = 0;

    WBASELIB::WElementAllocator<commonutil::Message> pool_;
    WBASELIB::WMsgQueue<commonutil::Message> queue_{&pool_};
    ServerMsgCodec codec_;
    platform::ChildProcess helper_;
    std::atomic<int> helperPid_{-1};  // helper_'s process, for the session check

    std::mutex callbackLock_;  // the waiting callbacks and the restart listener
    std::deque<ResultCallback> startRecordWaiting_;
    std::deque<ResultCallback> recordOperationWaiting_;
    std::deque<ResultCallback> startLiveWaiting_;
    std::deque<AddInputCallback> addInputWaiting_;
    std::deque<ResultCallback> removeInputWaiting_;
    std::function<void()> restartListener_;
};

}  // namespace meetingcore
