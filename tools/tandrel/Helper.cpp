#include "Helper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/net/Connector.h"
#include "platform/net/IoThread.h"
#include "platform/net/SessionFrame.h"

namespace tandrel {
namespace {

// The application number sent in the session hello.
constexpr uint16_t kHelperApplication = 2025;

// Ids of the commands the session sends and of the answers sent back. Any other id is logged and
// dropped in Handle.
enum : uint16_t {
    kStartRecord = 4096,
    kRecordOperation = 4098,
    kAudioFormat = 4100,
    kAddInput = 4101,
    kRemoveInput = 4102,
    kStartPush = 4103,
    kStopPush = 4104,
    kHeartBeat = 4105,
    kStartRecordResult = 4352,
    kRecordOperationResult = 4354,
    kRecordTime = 4355,
    kStartPushResult = 4356,
    kAddInputResult = 4357,
    kRemoveInputResult = 4358,
    kStopPushResult = 4360,
};

// Values of the "Result" field in the answers.
constexpr int kOk = 0;
constexpr int kFailed = 1;

// SIGTERM or SIGINT: the helper finishes what it writes and ends, as when the session ends.
std::atomic<bool> terminate{false};

// The handler only sets the atomic flag. A signal does not wake the condition variable, so the
// loop checks the flag at least every 100 ms.
extern "C" void OnTerminate(int) {
    terminate = true;
}

}  // namespace

Helper::Helper(uint16_t port, std::string display) : port_(port), display_(std::move(display)) {}

Helper::~Helper() {
    StopAll();
}

// The connection is copied under the lock and used outside it. Before a connection exists, after
// it is closed, or when the text does not encode, the answer is dropped.
void Helper::Send(const Answer& answer) {
    std::shared_ptr<platform::net::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    const auto frame = platform::net::EncodeFrame(answer.ToText());
    if (connection && frame)
        connection->Send(*frame);
}

int Helper::Run() {
    platform::net::IoThread io;
    // Run returns 0 here as on every other path.
    if (!io.Start()) {
        std::fprintf(stderr, "tandrel: no thread for the session\n");
        return 0;
    }
    // Connects once to the loopback address. The result callback runs on the network thread.
    auto connector = platform::net::Connector::Start(
        io.Context(), {platform::net::LinkPiece{"127.0.0.1", port_}},
        platform::net::Hello{kHelperApplication, 0}, platform::net::Limits{},
        [this](platform::net::Connector::Result result,
               std::shared_ptr<platform::net::Connection> connection) {
            // A refused or failed connect ends the loop in the same way a closed session does.
            if (result != platform::net::Connector::Result::Accepted) {
                std::fprintf(
                    stderr, "tandrel: no session with 127.0.0.1:%u (%s)\n", port_,
                    result == platform::net::Connector::Result::Refused ? "refused" : "failed");
                std::lock_guard lock(mutex_);
                ended_ = true;
                wake_.notify_all();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                // Stored before the connection starts, so Send can answer the first command
                // received.
                connection_ = connection;
            }
            connection->Start({[this](std::vector<uint8_t> body) {
                                   // Frames are decoded on the network thread but handled on the
                                   // Run thread, in order of arrival through the inbox.
                                   const auto text = platform::net::DecodeFrame(body);
                                   std::lock_guard lock(mutex_);
                                   if (text)
                                       inbox_.push_back(*text);
                                   else
                                       std::fprintf(stderr,
                                                    "tandrel: a frame that does not decode "
                                                    "(%zu bytes) is dropped\n",
                                                    body.size());
                                   wake_.notify_all();
                               },
                               [this](platform::net::Connection::CloseReason) {
                                   std::lock_guard lock(mutex_);
                                   // Any close reason ends the helper.
                                   ended_ = true;
                                   wake_.notify_all();
                               }});
        });

    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    using Clock = std::chrono::steady_clock;
    auto nextTick = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        std::string text;
        bool tick = false;
        {
            // Woken by the session, or at the latest every 100 ms to see a signal.
            std::unique_lock lock(mutex_);
            // Waits until the next tick or for 100 ms, whichever is sooner. A queued message or
            // the end of the session cuts the wait short.
            wake_.wait_until(lock,
                             std::min(nextTick, Clock::now() + std::chrono::milliseconds(100)),
                             [this] { return ended_ || !inbox_.empty(); });
            // The signal and the end of the session are checked before the inbox, so messages
            // still queued at that moment are never handled.
            if (terminate) {
                std::fprintf(stderr, "tandrel: told to end\n");
                break;
            }
            if (ended_)
                break;
            // One message is taken per pass, and the tick is checked after it.
            if (!inbox_.empty()) {
                text = std::move(inbox_.front());
                inbox_.pop_front();
            }
            tick = Clock::now() >= nextTick;
        }
        // An empty message is never handled.
        if (!text.empty())
            Handle(text);
        if (tick) {
            // The next tick advances by a whole second to keep a steady rhythm. If handling has
            // fallen more than a second behind, it restarts from now instead of sending a burst of
            // catch-up ticks.
            nextTick += std::chrono::seconds(1);
            if (nextTick < Clock::now())
                nextTick = Clock::now() + std::chrono::seconds(1);
            // Sent every second even with no recording, in which case the value is 0. The value is
            // in whole seconds; for example, 2999 ms gives 2.
            const int64_t ms = recording_ ? recording_->RecordedMs() : 0;
            Send(Answer(kRecordTime).Int("RecordTime", ms / 1000));
        }
    }
    std::fprintf(stderr, "tandrel: the session with 127.0.0.1:%u ended\n", port_);
    StopAll();
    connector->Cancel();
    std::shared_ptr<platform::net::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        // Swapping leaves `connection_` empty, so Send finds no connection from here on.
        connection.swap(connection_);
    }
    if (connection)
        connection->Close();
    // The network thread is stopped last, after the connector and the connection that run on it.
    io.Stop();
    return 0;
}

// Called at the end of Run and from the destructor. The second call finds both pointers empty and
// does nothing.
void Helper::StopAll() {
    if (recording_) {
        std::string error;
        if (!recording_->Stop(&error))
            std::fprintf(stderr, "tandrel: the recording did not finish whole: %s\n",
                         error.c_str());
        // The recording is dropped even when Stop reports an error.
        recording_.reset();
    }
    if (push_) {
        push_->Stop();
        push_.reset();
    }
}

void Helper::Handle(std::string_view text) {
    std::string error;
    const auto command = ParseCommand(text, &error);
    if (!command) {
        std::fprintf(stderr, "tandrel: a message is dropped: %s\n", error.c_str());
        return;
    }
    const TiXmlElement& cmd = *command->element;
    // Each command runs to its end before the next one is taken from the inbox.
    switch (command->id) {
        case kStartRecord:
            return StartRecord(cmd);
        case kRecordOperation:
            return RecordOperation(cmd);
        case kAudioFormat: {
            const auto format = AudioFormat::Parse(cmd, &error);
            // A refused format keeps the previous one. Only recordings started after this point
            // receive the new format.
            if (format)
                audioFormat_ = format;
            else
                std::fprintf(stderr, "tandrel: the audio format is refused: %s\n", error.c_str());
            return;
        }
        case kAddInput:
            return AddInput(cmd);
        case kRemoveInput:
            return RemoveInput(cmd);
        case kStartPush:
            return StartPush(cmd);
        case kStopPush:
            return StopPush(cmd);
        // Heartbeats get no answer.
        case kHeartBeat:
            return;
        default:
            std::fprintf(stderr, "tandrel: command %u is not known; it is dropped\n", command->id);
    }
}

void Helper::StartRecord(const TiXmlElement& cmd) {
    std::string error;
    int result = kFailed;
    // Only one recording runs at a time. A second start is answered with kFailed and leaves the
    // running recording alone.
    if (recording_) {
        error = "a recording runs already";
    } else if (const auto request = RecordRequest::Parse(cmd, &error)) {
        recording_ = Recording::Start(*request, audioFormat_, port_, display_, &error);
        if (recording_) {
            result = kOk;
            std::fprintf(stderr, "tandrel: recording %s into %s\n",
                         media::ContainerName(recording_->GetContainer()), request->path.c_str());
        }
    }
    if (result != kOk)
        std::fprintf(stderr, "tandrel: the recording does not start: %s\n", error.c_str());
    Send(Answer(kStartRecordResult).Int("Result", result));
}

void Helper::RecordOperation(const TiXmlElement& cmd) {
    const auto operation = IntField(cmd, "Operation");
    int result = kOk;
    // Operation 0 stops the recording, 1 calls Pause(true) and 2 calls Pause(false).
    if (!operation || *operation < 0 || *operation > 2) {
        std::fprintf(stderr, "tandrel: a record operation without a known Operation\n");
        result = kFailed;
    } else if (!recording_) {
        std::fprintf(stderr, "tandrel: record operation %d without a recording\n", *operation);
        result = kFailed;
    } else if (*operation == 0) {
        std::string error;
        // The recorded time is read before Stop, because the recording is reset right after it.
        recordedMs_ = recording_->RecordedMs();
        if (!recording_->Stop(&error)) {
            std::fprintf(stderr, "tandrel: the recording did not finish whole: %s\n",
                         error.c_str());
            result = kFailed;
        } else {
            std::fprintf(stderr, "tandrel: the recording ended after %lld ms\n",
                         static_cast<long long>(recordedMs_));
        }
        // The recording is reset even after a failed Stop, so a new StartRecord can follow.
        recording_.reset();
    } else {
        recording_->Pause(*operation == 1);
    }
    // A missing Operation is echoed as -1.
    Send(Answer(kRecordOperationResult)
             .Int("Operation", operation.value_or(-1))
             .Int("Result", result));
}

void Helper::StartPush(const TiXmlElement& cmd) {
    std::string error;
    const auto request = PushRequest::Parse(cmd, &error);
    if (!request) {
        std::fprintf(stderr, "tandrel: the live push does not start: %s\n", error.c_str());
        // A request that does not parse is answered with the ContextID read straight from the
        // command, or 0 if it has none.
        Send(Answer(kStartPushResult)
                 .Int("ContextID", IntField(cmd, "ContextID", 0))
                 .Int("Result", kFailed));
        return;
    }
    int result = kOk;
    // A request with the running push's ContextID updates that push in place. Any other ContextID
    // stops the running push and starts a new one.
    if (push_ && push_->ContextId() == request->contextId) {
        push_->Update(*request);  // the inputs' layout changed
    } else {
        if (push_) {
            push_->Stop();
            push_.reset();
        }
        push_ = LivePush::Start(*request, port_, &error);
        if (push_) {
            // A new push receives the current inputs at once, because earlier AddInput calls
            // changed only `inputs_` when no push was running.
            push_->SetSources(inputs_);
            std::fprintf(stderr, "tandrel: live push %d to %s (%dx%d, %d/s)\n", request->contextId,
                         MaskedUrl(request->url).c_str(), request->width, request->height,
                         request->frameRate);
        } else {
            std::fprintf(stderr, "tandrel: the live push to %s does not start: %s\n",
                         MaskedUrl(request->url).c_str(), error.c_str());
            result = kFailed;
        }
    }
    Send(Answer(kStartPushResult).Int("ContextID", request->contextId).Int("Result", result));
}

void Helper::AddInput(const TiXmlElement& cmd) {
    const auto user = IntField(cmd, "UserID");
    const auto type = IntField(cmd, "MediaType");
    const auto id = IntField(cmd, "MediaID");
    Answer answer(kAddInputResult);
    if (!user || !type || !id) {
        std::fprintf(stderr, "tandrel: an input without UserID, MediaType or MediaID\n");
        answer.Int("Result", kFailed).Int("InputHandle", 0);
    } else {
        // Handles come from a counter that only increases, so a removed handle is not handed out
        // again. The same user, type and id added twice get two handles.
        const int handle = nextHandle_++;
        inputs_[handle] = InputSource{*user, *type, *id};
        if (push_)
            push_->SetSources(inputs_);
        answer.Int("Result", kOk).Int("InputHandle", handle);
    }
    // The request's fields are echoed in the answer, with 0 for any that are missing.
    answer.Int("UserID", user.value_or(0))
        .Int("MediaType", type.value_or(0))
        .Int("MediaID", id.value_or(0));
    Send(answer);
}

void Helper::RemoveInput(const TiXmlElement& cmd) {
    const auto handle = IntField(cmd, "InputID");
    int result = kFailed;
    // erase returns 0 for an unknown handle, so removing the same handle twice fails the second
    // time.
    if (handle && inputs_.erase(*handle) > 0) {
        result = kOk;
        if (push_)
            push_->SetSources(inputs_);
    } else {
        std::fprintf(stderr, "tandrel: input %d is not known\n", handle.value_or(0));
    }
    Send(Answer(kRemoveInputResult).Int("Result", result).Int("InputHandle", handle.value_or(0)));
}

void Helper::StopPush(const TiXmlElement& cmd) {
    // The ContextID is used only in the log message. Any running push is stopped whatever id the
    // command gives.
    const int context = IntField(cmd, "ContextID", 0);
    if (push_) {
        std::string error;
        if (!push_->Stop(&error))
            std::fprintf(stderr, "tandrel: live push %d did not end whole: %s\n",
                         push_->ContextId(), error.c_str());
        push_.reset();
    } else {
        std::fprintf(stderr, "tandrel: stop of live push %d, which does not run\n", context);
    }
    // The answer carries no Result, whether or not a push was running.
    Send(Answer(kStopPushResult));
}

}  // namespace tandrel
