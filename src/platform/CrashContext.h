#pragma once

#include <cstdint>

namespace platform {

// What a fatal signal tells about the fault: the signal, its cause and address, and the
// registers of the faulting thread (x86-64 names; other machines fill pc, sp and fp only).
struct CrashContext {
    int signal = 0;
    int code = 0;                // the signal's cause (si_code)
    uintptr_t faultAddress = 0;  // the address that faulted (si_addr)
    uintptr_t pc = 0;            // instruction pointer
    uintptr_t sp = 0;            // stack pointer
    uintptr_t fp = 0;            // frame pointer
    uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    uint64_t flags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

}  // namespace platform
