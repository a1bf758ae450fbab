#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Message numbers the window layer itself knows.
inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgQuit = 0x0012;
inline constexpr uint32_t kMsgTimer = 0x0113;
inline constexpr uint32_t kMsgDeviceChange = 0x0219;

// The queue and procedure behind a MainWindow, shared with the owner thread's list of windows.
struct WindowState;

struct WindowMessage {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The hidden main window: a message queue owned by one thread (the one that created it) with
// posted and sent messages and timers by id. Any thread may post, send, set or kill timers; the
// owner thread takes messages with GetMessage and hands them to the window procedure with
// Dispatch. A timer is delivered (as kMsgTimer with its id) only when no posted message is
// waiting, and again every interval until it is killed.
//
// Every thread keeps a list of the windows it created, so that a thread waiting for one of its
// windows to go away can keep serving all of them (PumpThreadUntilDestroyed).
class MainWindow {
public:
    using Procedure = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Binds the window to the calling thread and adds it to that thread's windows. False when it
    // already exists or has no procedure. The class name is what ThreadOwnsWindow looks for.
    bool Create(Procedure procedure, std::string className = {});
    // Refuses further messages and releases every sender still waiting; posted messages stay for
    // TakePosted.
    void Destroy();
    bool IsWindow() const;

    // Queues a message; false when the window does not exist.
    bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Runs the procedure on the owner thread and answers its result. From the owner thread the
    // procedure is called at once; from another thread the caller waits until the owner has
    // handled the message, or the window is destroyed (answer 0).
    intptr_t Send(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Queues the quit message: the next GetMessage after the waiting ones answers false.
    void PostQuit(int exitCode);

    // Arms (or re-arms) timer `id`; false when the window does not exist or id is 0.
    bool SetTimer(uintptr_t id, unsigned milliseconds);
    bool KillTimer(uintptr_t id);
    bool HasTimer(uintptr_t id) const;

    // Waits for the next message (sent messages are handled inside the wait). False for the quit
    // message or a destroyed window.
    bool GetMessage(WindowMessage& out);
    intptr_t Dispatch(const WindowMessage& message);
    int ExitCode() const;
    // The posted messages not taken yet, removed from the queue (for their owners to free).
    std::deque<WindowMessage> TakePosted();

    // Runs the get/dispatch loop for every window of the calling thread until `awaited` is
    // destroyed (true) or one of them takes its quit message (false), so that whatever those
    // windows are sent or posted meanwhile is still handled. A window that does not exist ends
    // the wait at once.
    static bool PumpThreadUntilDestroyed(const MainWindow& awaited);
    // Whether the calling thread owns a window of that class that exists.
    static bool ThreadOwnsWindow(std::string_view className);

private:
    std::shared_ptr<WindowState> state_;
};

}  // namespace platform
