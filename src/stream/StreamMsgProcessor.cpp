/*
 * Runs the client's side of the helper connection. Init finds a free loopback port, listens on it,
 * registers the application, then starts the worker thread and the helper process. OnSessionNotify
 * only turns the network layer's notifications into pooled messages on queue_. ThreadProcEx takes
 * them off, drains each session's records through HandleRecord, and Dispatch hands each decoded
 * answer to the oldest callback waiting in the matching deque. Each request queues its callback
 * under callbackLock_ while it sends, and HeartBeat on the same thread pings the helper and
 * restarts it after a long silence.
 */
#include "stream/StreamMsgProcessor.h"

#include <cerrno>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "platform/ProgramPath.h"

namespace meetingcore {

namespace {

using Clock = std::chrono::steady_clock;
// How long the worker waits for a message before it checks the stop request and the heart beat
// again, which bounds how late a beat can run.
constexpr std::chrono::milliseconds kQueueWait{100};

// Cut to int; only the trace of the helper's start uses it.
int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

StreamMsgProcessor::StreamMsgProcessor() = default;

StreamMsgProcessor::~StreamMsgProcessor() {
    // Release guards each step with its flag or the exchanged session, so running it again after
    // an explicit Release closes nothing twice.
    Release();
}

bool StreamMsgProcessor::Init(kx::IWNetwork* network, const Options& options) {
    // A null network fails before any state is set, so a later Release has nothing on the network
    // side to undo.
    if (!network) {
        return false;
    }
    network_ = network;
    options_ = options;
    codec_.Init();
    // Another program may take the port between the search and the listen (two clients
    // starting together): the search then goes on after it.
    uint16_t start = options_.startPort;
    // Each failed listen moves the search start two past the failed port, e.g. a failed 9088
    // starts the next search at 9090, for at most kListenPortCandidates tries.
    for (int attempt = 0; attempt < kListenPortCandidates && !listening_; ++attempt) {
        port_ = FindListenPort(start, options_.tables);
        uint16_t bound = 0;
        if (network_->AddTcpListen("127.0.0.1", port_, &bound) < 0) {
            KX_TRACE("SessionManager::Init AddTcpListen2 Port:%d fail !\n", port_);
            // Near the top of the range the next start would leave the uint16_t range, so the
            // search ends and Init fails.
            if (port_ >= 65533) {
                break;
            }
            start = static_cast<uint16_t>(port_ + 2);
            continue;
        }
        listening_ = true;
        KX_TRACE("SessionManager::Init AddTcpListen2 Port:%d success !\n", port_);
    }
    if (!listening_) {
        return false;
    }
    // The network layer calls back with this processor as context, so the object must outlive the
    // registration that Release undoes.
    const kx::SessionNotify notify{kx::kSessionNotifyCallback, &StreamMsgProcessor::OnSessionNotify,
                                   kMsgSession, this};
    if (network_->RegisterApplication(kAppId, &notify) < 0) {
        KX_TRACE("SessionManager::Init RegisterApplication fail !\n");
        return false;
    }
    registered_ = true;
    // Both clocks start here, so the helper gets a full silence window to connect and the first
    // beat waits a whole heartBeat interval.
    lastReceived_ = Clock::now();
    lastBeat_ = lastReceived_;
    if (!Start()) {
        KX_TRACE("SessionManager::Init Start thread fail !\n");
        return false;
    }
    // A failed start leaves session_ at 0 and lets lastReceived_ age, so HeartBeat's restart path
    // retries it later.
    if (!RunAssistProcess()) {
        KX_TRACE("SessionManager::Init RunAssistProcess fail. \n");
    }
    return true;
}

void StreamMsgProcessor::Release() {
    // The thread stops first, so HandleRecord and HeartBeat no longer touch the session, the
    // network or the callbacks while these are torn down.
    Stop();
    if (network_) {
        // Clearing session_ with exchange makes any concurrent Send fail from here on and closes
        // the session at most once.
        if (const uint16_t session = session_.exchange(0); session != 0) {
            network_->CloseSession(session);
        }
        if (registered_) {
            network_->UnregisterApplication(kAppId);
            registered_ = false;
        }
        if (listening_) {
            network_->RemoveTcpListen(port_);
            listening_ = false;
        }
    }
    helper_.Terminate();
    // Waiting callbacks are discarded without being called.
    DropCallbacks();
    // Taken under the lock because SetRestartListener may run on another thread.
    std::lock_guard<std::mutex> guard(callbackLock_);
    restartListener_ = nullptr;
}

// Runs on the network layer's thread and only posts the id and session to queue_ for ThreadProcEx.
// When the pool is empty or the queue refuses the message, the notification is dropped and the
// message returned to the pool.
void StreamMsgProcessor::OnSessionNotify(uint32_t msgId, intptr_t type, intptr_t sessionId,
                                         void* /*extra*/, void* context) {
    auto* self = static_cast<StreamMsgProcessor*>(context);
    commonutil::Message* message = self->pool_.Alloc();
    if (!message) {
        return;
    }
    message->msgId = msgId;
    message->param1 = type;
    message->param2 = sessionId;
    if (!self->queue_.PushMsg(message)) {
        self->pool_.Free(message);
    }
}

bool StreamMsgProcessor::RunAssistProcess() {
    const Clock::time_point started = Clock::now();
    // With no program set, the helper binary next to the client's executable is used.
    const std::filesystem::path program = options_.program.empty()
                                              ? platform::ExecutableFolder() / "tandrel"
                                              : options_.program;
    // Only the trace uses this string; Start gets the arguments as a separate list.
    const std::string parameters = "-port " + std::to_string(port_);
    // Cleared so that a failed start that sets no errno is reported as -1, not as a stale code
    // from earlier calls.
    errno = 0;
    const bool ok = helper_.Start(program.string(), {"-port", std::to_string(port_)}, true);
    // Stored even after a failure; PeerIsOwnHelper refuses every peer while the pid is not
    // positive.
    helperPid_ = helper_.Pid();
    const int lastError = ok ? 0 : (errno != 0 ? errno : -1);
    KX_TRACE("StreamMsgProcessor::RunAssistProcess (%d ms)%s %s. result=%d.\n",
             ElapsedMs(started), program.string().c_str(), parameters.c_str(), lastError);
    return lastError == 0;
}

bool StreamMsgProcessor::Send(const TiXmlElement& cmd) {
    // Read once, so the zero check and every chunk the codec emits use the same session even if
    // HandleRecord replaces it meanwhile.
    const uint16_t session = session_.load();
    if (!network_ || session == 0) {
        return false;
    }
    // The lambda turns each failed SendSessionData into false for the codec, and Encode's result
    // becomes Send's.
    return codec_.Encode(cmd, [&](const uint8_t* data, std::size_t length) {
        return network_->SendSessionData(session, data, static_cast<uint32_t>(length)) >= 0;
    });
}

bool StreamMsgProcessor::SendStartRecordRequest(const kx::RecorderParams& params,
                                                const std::string& fileUtf8,
                                                ResultCallback callback) {
    // Clears the previous recording's time before the helper reports a new one.
    recordTime_ = 0;
    // The lock spans the send and the push, so TakeFirst for a quick answer waits until the
    // callback is queued, and callbacks stay in the order their commands went out.
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (!Send(stream::StartRecordCmd(params, fileUtf8))) {
        return false;
    }
    // An empty callback is queued too, so each outstanding request holds one slot and later
    // answers pair with the right callers; Dispatch just doesn't call it.
    startRecordWaiting_.push_back(std::move(callback));
    return true;
}

bool StreamMsgProcessor::SendRecordOperation(int operation, ResultCallback callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (!Send(stream::RecordOperationCmd(operation))) {
        return false;
    }
    recordOperationWaiting_.push_back(std::move(callback));
    return true;
}

bool StreamMsgProcessor::SendAudioFormat(const kx::AudioWaveFormat& format) {
    // No answer is awaited, so nothing is queued.
    return Send(stream::AudioFormatCmd(format));
}

bool StreamMsgProcessor::SendAddInput(int contextId, uint32_t userId, int mediaType, int mediaId,
                                      AddInputCallback callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (!Send(stream::AddInputCmd(contextId, userId, mediaType, mediaId))) {
        return false;
    }
    addInputWaiting_.push_back(std::move(callback));
    return true;
}

bool StreamMsgProcessor::SendRemoveInput(int contextId, int inputId, ResultCallback callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (!Send(stream::RemoveInputCmd(contextId, inputId))) {
        return false;
    }
    removeInputWaiting_.push_back(std::move(callback));
    return true;
}

bool StreamMsgProcessor::SendStartPushLive(const stream::LivePushCommand& command,
                                           ResultCallback callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (!Send(stream::StartPushLiveCmd(command))) {
        return false;
    }
    startLiveWaiting_.push_back(std::move(callback));
    return true;
}

bool StreamMsgProcessor::SendStopPushLive(int contextId) {
    // Dispatch ignores the stop answer, so no callback is kept.
    return Send(stream::StopPushLiveCmd(contextId));
}

void StreamMsgProcessor::SetRestartListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    // HeartBeat copies it out under this lock and calls it outside the lock.
    restartListener_ = std::move(listener);
}

// Record handling, Dispatch callbacks, beats and restarts all run on this one thread, so they
// never overlap each other.
unsigned StreamMsgProcessor::ThreadProcEx() {
    KX_TRACE("StreamMsgProcessor::ThreadProcEx:%x begin.\n", GetThreadId());
    while (!StopRequested()) {
        commonutil::Message* message = nullptr;
        const auto result = queue_.WaitAndTake(message, kQueueWait);
        // Any other result with no message falls through to the heart beat check.
        if (result == WBASELIB::WMsgQueue<commonutil::Message>::WaitResult::Stopped) {
            break;
        }
        if (message) {
            // The fields are copied out before the message returns to the pool, which may hand it
            // out again.
            const auto session = static_cast<uint16_t>(message->param2);
            const bool sessionNews = message->msgId == kMsgSession;
            pool_.Free(message);
            if (sessionNews) {
                HandleSessionMessage(session);
            }
        }
        // Checked after each wake, so with the defaults a beat comes 3000 ms after the last one,
        // late by up to about 100 ms plus handling time.
        if (Clock::now() - lastBeat_ >= options_.heartBeat) {
            lastBeat_ = Clock::now();
            HeartBeat();
        }
    }
    KX_TRACE("StreamMsgProcessor::ThreadProcEx:%x end.\n", GetThreadId());
    return 0;
}

void StreamMsgProcessor::HandleSessionMessage(uint16_t sessionId) {
    // One notification can cover several records; reading goes on until the network layer returns
    // none for this session.
    while (network_) {
        const kx::SessionRecord* record = network_->ReadSessionRecord(sessionId);
        if (!record) {
            return;
        }
        HandleRecord(*record);
    }
}

void StreamMsgProcessor::HandleRecord(const kx::SessionRecord& record) {
    const auto session = static_cast<uint16_t>(record.sessionId);
    switch (record.type) {
        case kx::SESSION_EVENT_ACCEPTED: {
            KX_TRACE("accept session, session: %d .\n", session);
            if (options_.onlyOwnHelper && !PeerIsOwnHelper(session)) {
                // Another local program: it would hear the commands, push addresses included.
                KX_TRACE("StreamMsgProcessor: session %d is not the helper's; closed.\n",
                         session);
                network_->CloseSession(session);
                break;
            }
            // A helper that was started again replaces the one before it.
            const uint16_t previous = session_.exchange(session);
            // Accepting the same session twice closes nothing. The old session is closed only
            // after session_ holds the new one, so its closed event cannot clear the new one.
            if (previous != 0 && previous != session) {
                network_->CloseSession(previous);
            }
            // An accept counts as hearing from the helper and restarts the silence window.
            lastReceived_ = Clock::now();
            break;
        }
        case kx::SESSION_EVENT_CREATED:
            KX_TRACE("created session success, session: %d.\n", session);
            break;
        case kx::SESSION_EVENT_CREATE_FAIL:
            KX_TRACE("created session failed, session: %d.\n", session);
            break;
        case kx::SESSION_EVENT_CLOSED: {
            KX_TRACE("session closed, session: %d.\n", session);
            uint16_t expected = session;
            // Clears session_ only while the closed session is still the current one, so a
            // replaced helper closing late leaves its successor in place.
            session_.compare_exchange_strong(expected, 0);
            break;
        }
        case kx::SESSION_EVENT_DATA: {
            if (session != session_.load()) {
                break;  // a replaced helper's last words
            }
            TiXmlElement cmd("cmd");
            // A record with no data decodes from an empty span, not from a null pointer with a
            // length.
            const std::span<const uint8_t> frame =
                record.data ? std::span<const uint8_t>(record.data, record.length)
                            : std::span<const uint8_t>();
            if (!codec_.Decode(frame, &cmd)) {
                KX_TRACE("process msg failed,session %d.\n", session);
                break;
            }
            // Only a frame that decodes restarts the silence window; undecodable data does not.
            lastReceived_ = Clock::now();
            Dispatch(cmd);
            break;
        }
        default:
            break;
    }
}

bool StreamMsgProcessor::PeerIsOwnHelper(uint16_t sessionId) {
    // A helper that never started (pid not positive), or a session whose address cannot be read,
    // is refused.
    const int pid = helperPid_.load();
    kx::SessionAddrInfo peer{};
    if (pid <= 0 || network_->GetSessionInfo(sessionId, &peer) < 0) {
        return false;
    }
    // The helper's end of the connection: its own port, ours as the peer's.
    const std::optional<uint64_t> inode = FindTcpSocketInode(peer.port, port_);
    return inode && ProcessHoldsSocket(pid, *inode);
}

template <class Callback>
Callback StreamMsgProcessor::TakeFirst(std::deque<Callback>& queue) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (queue.empty()) {
        return {};
    }
    Callback first = std::move(queue.front());
    queue.pop_front();
    return first;
}

void StreamMsgProcessor::Dispatch(const TiXmlElement& cmd) {
    using namespace stream;
    uint16_t id = 0;
    WBASELIB::XmlGetCmdId(&cmd, &id);
    switch (id) {
        case kAnsStartRecord:
            // Answers are paired with requests by order alone. The callback runs after TakeFirst
            // has released the lock, so it may send a new request without deadlocking.
            if (auto callback = TakeFirst(startRecordWaiting_)) {
                // A missing Result reads as -1, so an answer without one counts as a failure.
                callback(FieldInt(cmd, "Result", -1));
            }
            break;
        case kAnsRecordOperation:
            if (auto callback = TakeFirst(recordOperationWaiting_)) {
                callback(FieldInt(cmd, "Result", -1));
            }
            break;
        case kAnsRecordTime:
            // A report, not an answer: the stored time is overwritten and no callback is taken.
            recordTime_ = FieldInt(cmd, "RecordTime", 0);
            break;
        case kAnsStartPushLive: {
            const int context = FieldInt(cmd, "ContextID");
            const int result = FieldInt(cmd, "Result", -1);
            KX_TRACE("StreamMsgProcessor::OnStartPushLiveResponse ContextID: %d, Result: %d \n",
                     context, result);
            if (auto callback = TakeFirst(startLiveWaiting_)) {
                callback(result);
            }
            break;
        }
        case kAnsAddInput: {
            const int result = FieldInt(cmd, "Result", -1);
            const int user = FieldInt(cmd, "UserID");
            const int type = FieldInt(cmd, "MediaType");
            const int media = FieldInt(cmd, "MediaID");
            KX_TRACE("StreamMsgProcessor::OnAddInputResponse Result: %d. UserID=%d. MediaType=%d. "
                     "MediaID=%d \n",
                     result, user, type, media);
            if (auto callback = TakeFirst(addInputWaiting_)) {
                // The user id comes back as read from the answer, cast from int to uint32_t;
                // InputHandle becomes the callback's handle.
                callback(result, FieldInt(cmd, "InputHandle"), static_cast<uint32_t>(user), type,
                         media);
            }
            break;
        }
        case kAnsRemoveInput: {
            const int result = FieldInt(cmd, "Result", -1);
            KX_TRACE("StreamMsgProcessor::OnRemoveInputResponse Result: %d \n", result);
            if (auto callback = TakeFirst(removeInputWaiting_)) {
                callback(result);
            }
            break;
        }
        // No request waits for this answer, so it is ignored like an unknown id.
        case kAnsStopPushLive:
        default:
            break;
    }
}

// With the defaults (3000 ms beats, 10000 ms silence, kRestartAfter 2) and the last frame at 0 s,
// beats at 12 s and 15 s count 1 and 2, and the beat at 18 s restarts the helper.
void StreamMsgProcessor::HeartBeat() {
    if (session_.load() != 0) {
        // The beat's send result is ignored; silence is measured only from frames received.
        Send(stream::HeartBeatCmd());
    }
    // Any frame or accept inside the window clears the count, so only consecutive silent beats
    // lead to a restart.
    if (Clock::now() - lastReceived_ <= options_.silence) {
        timeoutCount_ = 0;
        return;
    }
    if (timeoutCount_ < kRestartAfter) {
        ++timeoutCount_;
        KX_TRACE("StreamMsgProcessor::Heart Beat Timeout Count=%d.\n", timeoutCount_);
        return;
    }
    timeoutCount_ = 0;
    // The silent helper may still hold its session and its process: both go first.
    if (const uint16_t session = session_.exchange(0); session != 0) {
        network_->CloseSession(session);
    }
    RunAssistProcess();
    // The new helper gets a full silence window even if its start failed; a failed start is
    // retried after the next run of silent beats.
    lastReceived_ = Clock::now();
    // Requests sent to the old helper will get no answer, so their callbacks are dropped uncalled
    // before the listener hears of the restart.
    DropCallbacks();
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(callbackLock_);
        // Copied so it runs without callbackLock_ and may send new requests itself.
        listener = restartListener_;
    }
    if (listener) {
        listener();
    }
}

void StreamMsgProcessor::DropCallbacks() {
    std::lock_guard<std::mutex> guard(callbackLock_);
    startRecordWaiting_.clear();
    recordOperationWaiting_.clear();
    startLiveWaiting_.clear();
    addInputWaiting_.clear();
    removeInputWaiting_.clear();
}

}  // namespace meetingcore
