#pragma once

#include "platform/CrashContext.h"

namespace platform {

// Handlers for the signals that end a process on a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS; sanitizer builds leave SIGABRT to the sanitizer). They run on an
// alternate signal stack so that a stack overflow can still be reported. The handler must be
// async-signal-safe and is expected to end the process; if it returns, the previous action of the
// signal is restored and the signal raised again.
using FatalSignalHandler = void (*)(const CrashContext& context);

// Installs `handler` for every fatal signal, keeping the actions that were there before, and
// gives the calling thread an alternate signal stack. False when a handler is installed already.
bool InstallFatalSignalHandlers(FatalSignalHandler handler);
// Puts back the kept actions.
void RestoreFatalSignalHandlers();
// Gives the calling thread an alternate signal stack of its own (threads that want a stack
// overflow reported call it once; the stack lives until the thread ends).
void EnsureAlternateSignalStack();

}  // namespace platform
