/*
 * Installs one handler for all fatal signals. It gathers the signal, its cause, the fault address
 * and the faulting thread's registers into a CrashContext and hands that to the registered
 * handler. Installation succeeds only while no handler is set, through a compare-exchange on
 * g_handler. The earlier actions are saved in g_previous, in the same order as kFatalSignals, so
 * that RestoreFatalSignalHandlers can put them back. Handlers run on an alternate stack: a static
 * one for the installing thread, and a heap one per thread through EnsureAlternateSignalStack.
 */
#include "platform/FatalSignals.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace platform {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers end a process with abort() after a finding; in their builds the abort must stay a
// failure rather than become a crash report that ends with exit code 0.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
#else
// In normal builds SIGABRT is caught as well, so an abort() also produces a report.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
#endif
constexpr std::size_t kSignalCount = std::size(kFatalSignals);
// Room for the handler's own frames: the report writer keeps its buffers in static storage.
constexpr std::size_t kAlternateStackSize = 64 * 1024;

// Null means not installed; it is also the guard that Install and Restore test.
std::atomic<FatalSignalHandler> g_handler{nullptr};
struct sigaction g_previous[kSignalCount];
alignas(16) char g_mainAlternateStack[kAlternateStackSize];

void FillRegisters(CrashContext& context, const void* machineContext) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(machineContext);
    // gregs is indexed by the REG_ constants that the C library defines for x86-64.
    const greg_t* r = uc->uc_mcontext.gregs;
    context.pc = static_cast<uintptr_t>(r[REG_RIP]);
    context.sp = static_cast<uintptr_t>(r[REG_RSP]);
    context.fp = static_cast<uintptr_t>(r[REG_RBP]);
    context.ax = static_cast<uint64_t>(r[REG_RAX]);
    context.bx = static_cast<uint64_t>(r[REG_RBX]);
    context.cx = static_cast<uint64_t>(r[REG_RCX]);
    context.dx = static_cast<uint64_t>(r[REG_RDX]);
    context.si = static_cast<uint64_t>(r[REG_RSI]);
    context.di = static_cast<uint64_t>(r[REG_RDI]);
    context.flags = static_cast<uint64_t>(r[REG_EFL]);
    // cs, gs, fs and (on newer kernels) ss share one 64-bit slot; ds and es are not saved.
    const auto segments = static_cast<uint64_t>(r[REG_CSGSFS]);
    // From low to high: cs in bits 0-15, gs in 16-31, fs in 32-47 and ss in 48-63. For example, a
    // slot of 0x002b000000000033 gives cs 0x33 and ss 0x2b.
    context.cs = static_cast<uint16_t>(segments & 0xFFFF);
    context.gs = static_cast<uint16_t>((segments >> 16) & 0xFFFF);
    context.fs = static_cast<uint16_t>((segments >> 32) & 0xFFFF);
    context.ss = static_cast<uint16_t>((segments >> 48) & 0xFFFF);
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(machineContext);
    context.pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    context.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
    // Register x29 is the frame pointer on AArch64.
    context.fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    (void)context;
    (void)machineContext;
#endif
}

void OnFatalSignal(int signal, siginfo_t* info, void* machineContext) {
    CrashContext context;
    context.signal = signal;
    // info may be null; code and faultAddress then stay 0.
    if (info) {
        context.code = info->si_code;
        context.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    }
    FillRegisters(context, machineContext);
    if (const FatalSignalHandler handler = g_handler.load()) {
        handler(context);
    }
    // The handler came back: let the signal do what it did before.
    RestoreFatalSignalHandlers();
    // The signal stays blocked while this handler runs, so the raised signal is delivered with the
    // old action once the handler returns; a default action then ends the process as it would have
    // without this handler.
    raise(signal);
}

void SetAlternateStack(void* base, std::size_t size) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= size) {
        return;  // this thread has one big enough already
    }
    // Otherwise this buffer becomes the thread's alternate stack, replacing a smaller or disabled
    // one.
    stack_t stack{};
    stack.ss_sp = base;
    stack.ss_size = size;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

struct ThreadAlternateStack {
    // If malloc fails, the thread gets no new stack, and the destructor's free of null does
    // nothing.
    ThreadAlternateStack() : memory(static_cast<char*>(std::malloc(kAlternateStackSize))) {
        if (memory) {
            SetAlternateStack(memory, kAlternateStackSize);
        }
    }
    ~ThreadAlternateStack() {
        stack_t current{};
        // The stack is disabled only while it is still this one, so a stack installed later by
        // other code is left in place.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        std::free(memory);
    }
    ThreadAlternateStack(const ThreadAlternateStack&) = delete;
    ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;
    char* memory;
};

}  // namespace

bool InstallFatalSignalHandlers(FatalSignalHandler handler) {
    FatalSignalHandler expected = nullptr;
    // A null handler is refused. The compare-exchange succeeds only when no handler is installed,
    // so two callers cannot both install one.
    if (!handler || !g_handler.compare_exchange_strong(expected, handler)) {
        return false;
    }
    SetAlternateStack(g_mainAlternateStack, sizeof(g_mainAlternateStack));
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK selects the alternate stack. sa_mask is empty, so only the signal being handled
    // is blocked while it runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kFatalSignals[i], &action, &g_previous[i]);
    }
    return true;
}

void RestoreFatalSignalHandlers() {
    // Clears the handler and restores only if one was set, so a second call, or one made without
    // Install, does nothing.
    if (!g_handler.exchange(nullptr)) {
        return;
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    }
}

void EnsureAlternateSignalStack() {
    // The thread_local is built on the first call in each thread and destroyed at thread exit, so
    // later calls do nothing more.
    thread_local ThreadAlternateStack stack;
    (void)stack;
}

}  // namespace platform
