#pragma once

namespace platform {

// Memory dumps of the running process: a standard core file written by the system debugger
// (gdb), attached from a child process that the process allows to trace it.

// The debugger is looked up on PATH once (FindDebugger, from normal code); without one no dump
// is written. SetDebuggerPath replaces it; an empty path means no debugger.
void FindDebugger();
void SetDebuggerPath(const char* path);
bool HasDebugger();

// Async-signal-safe: writes the core file to `path` (replacing it) and waits for the debugger
// (at most the configured time). True when the debugger finished without error.
bool WriteCoreDump(const char* path);
// The largest dump written (default 4 GiB), and never more than half the free space of the
// dump's folder: a dump that would grow past it is stopped and removed.
void SetCoreDumpLimit(unsigned long long bytes);
// How long WriteCoreDump waits for the debugger before it stops it (default 120 s).
void SetCoreDumpTimeout(int seconds);

}  // namespace platform
