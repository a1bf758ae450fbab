/*
 * Writes a crash report when the process gets a fatal signal, and on request. The report is a
 * UTF-16LE text file with the exception code, registers and a frame-pointer call stack, plus a
 * core dump, both in a folder named by date, after which the configured report tool is started.
 * Normal code changes the state under a mutex, while the signal handler only reads prepared
 * copies: UTF-8 paths in fixed arrays and a double-buffered argument vector. Install and Uninstall
 * are counted; handlers go in on the first successful install and are restored when the count
 * returns to zero. Only one thread reports; any other faulting thread waits for the process to
 * end.
 */
#include "diag/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "platform/CoreDump.h"
#include "platform/FatalSignals.h"
#include "platform/LoadedModules.h"
#include "platform/LocalTime.h"
#include "platform/ProcessLaunch.h"
#include "platform/ProgramPath.h"
#include "platform/SafeText.h"

namespace meetingcore {

namespace {

using platform::CrashContext;
using platform::SafeText;
using WBASELIB::WString;

constexpr std::size_t kLineUnits = 1024;
// Room for the UTF-8 form of a full-length folder, since no UTF-16 unit takes more than four
// bytes, and 64 bytes more.
constexpr std::size_t kPathBytes = 4 * CrashHandler::kMaxFolderUnits + 64;
// PrepareCommand drops arguments beyond this count.
constexpr int kMaxArguments = 64;
// Bounds the stack walk even on a frame chain that keeps looking valid.
constexpr int kMaxFrames = 1024;
// A segmentation fault this close to the stack pointer is the stack running out.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

// A command in the form the signal handler can start: zero-separated texts and a vector that
// points into them.
struct PreparedCommand {
    char bytes[CrashHandler::kMaxCommandBytes] = {};
    // One slot more than kMaxArguments, so the vector stays null-terminated even when it is full.
    char* argv[kMaxArguments + 1] = {};
    int argc = 0;
};

std::mutex g_mutex;  // normal-code changes of the state below
// Installs minus uninstalls; atomic so that InstallCount can read it without the mutex.
std::atomic<int> g_installCount{0};
// True only after handlers were installed, so an Install whose handler setup failed is retried by
// the next Install.
bool g_handlersKept = false;
WString g_reportFolder;
WString g_reportName;
// UTF-8 copies kept in fixed arrays, because the signal handler can neither convert nor allocate.
char g_reportFolderUtf8[kPathBytes] = {};
char g_reportNameUtf8[kPathBytes] = {};
// Rebuilt from the prepared copy, so GetCrashCommand answers only the arguments that fit.
ReportToolCommand g_crashCommand;
// Two prepared copies of the crash command: a change fills the one not in use and publishes it.
PreparedCommand g_prepared[2];
// The index of the published copy, the only one the signal handler reads.
std::atomic<int> g_preparedIndex{0};
// The id of the thread writing a fault report; 0 while none is.
std::atomic<pid_t> g_handlingThread{0};
// Taken at install: sysconf is no call for a signal handler.
std::atomic<uintptr_t> g_pageSize{4096};

struct ExceptionNameEntry {
    uint32_t code;
    const char* name;
};
// Searched in order by ExceptionName; a code not listed falls back to the signal's description.
constexpr ExceptionNameEntry kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};
constexpr uint32_t kFatalAppExit = 0x40000015;          // abort()
constexpr uint32_t kInvalidSystemService = 0xC000001C;  // a forbidden system call

// Answers the number of arguments that did not fit.
std::size_t PrepareCommand(const ReportToolCommand& command, PreparedCommand& prepared) {
    // The slot is emptied first, so nothing of the command it held before survives.
    prepared = PreparedCommand{};
    std::size_t used = 0;
    auto add = [&](const std::string& text) {
        // Each text costs its length plus its terminating zero; e.g. program "tool" and argument
        // "-a" take 5 + 3 = 8 bytes.
        if (prepared.argc >= kMaxArguments || used + text.size() + 1 > sizeof(prepared.bytes)) {
            return false;
        }
        char* at = prepared.bytes + used;
        std::memcpy(at, text.c_str(), text.size() + 1);
        used += text.size() + 1;
        prepared.argv[prepared.argc++] = at;
        return true;
    };
    // Without a program nothing is prepared and nothing counts as dropped; a program that does not
    // fit leaves the copy empty and counts every argument as dropped.
    if (command.program.empty() || !add(command.program)) {
        prepared = PreparedCommand{};
        return command.program.empty() ? 0 : command.arguments.size();
    }
    // Arguments are kept in order up to the first that does not fit; that one and every later one
    // are dropped, even shorter ones.
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        if (!add(command.arguments[i])) {
            return command.arguments.size() - i;
        }
    }
    return 0;
}

void SetFolderLocked(const WString& folder) {
    // Cut to kMaxFolderUnits units before conversion, so its UTF-8 form fits g_reportFolderUtf8.
    g_reportFolder = folder.substr(0, CrashHandler::kMaxFolderUnits);
    platform::SafeCopy(g_reportFolderUtf8, kPathBytes, WBASELIB::ToUtf8(g_reportFolder).c_str());
}

void SetNameLocked(const WString& name) {
    g_reportName = name.substr(0, CrashHandler::kMaxNameUnits);
    platform::SafeCopy(g_reportNameUtf8, kPathBytes, WBASELIB::ToUtf8(g_reportName).c_str());
}

// ---- the report text, async-signal-safe ----

void WriteAll(int fd, const void* data, std::size_t length) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        // write may take only part; the loop goes on from where it stopped and gives up silently
        // on an error or a zero result.
        const ssize_t n = write(fd, at, length);
        if (n <= 0) {
            return;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The report's text, collected in a static buffer and written in large pieces: the file is
// opened for synchronous writes, and a deep call stack has many lines.
class ReportOutput {
public:
    // The buffer is static and shared by every instance, so the constructor discards anything left
    // in it.
    explicit ReportOutput(int fd) : fd_(fd) { used_ = 0; }
    // Writes out what remains when the report ends.
    ~ReportOutput() { Flush(); }
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // One line: UTF-8 text converted to UTF-16LE, "\r\n" appended.
    void Line(const char* utf8) {
        // Flushes first unless a whole line fits: up to kLineUnits units plus "\r\n", two bytes
        // each.
        if (sizeof(bytes_) - used_ < 2 * (kLineUnits + 2)) {
            Flush();
        }
        std::size_t units = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        // Stops two units short of kLineUnits so that a surrogate pair still fits; longer text is
        // cut.
        while (*p && units + 2 < kLineUnits) {
            // The lead byte gives the payload bits and the number of continuation bytes; a stray
            // continuation byte becomes U+FFFD.
            uint32_t cp = *p++;
            int follow = 0;
            if (cp >= 0xF0) {
                cp &= 0x07;
                follow = 3;
            } else if (cp >= 0xE0) {
                cp &= 0x0F;
                follow = 2;
            } else if (cp >= 0xC0) {
                cp &= 0x1F;
                follow = 1;
            } else if (cp >= 0x80) {
                cp = 0xFFFD;
            }
            for (; follow > 0; --follow) {
                // A missing continuation byte ends the sequence as U+FFFD without consuming that
                // byte, which then starts the next character.
                if ((*p & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    break;
                }
                cp = (cp << 6) | (*p++ & 0x3F);
            }
            // Code points above U+FFFF become surrogate pairs; e.g. U+1F600 minus 0x10000 is
            // 0xF600, giving 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                Put(0xD800 + (cp >> 10));
                Put(0xDC00 + (cp & 0x3FF));
                units += 2;
            } else {
                Put(cp);
                ++units;
            }
        }
        Put('\r');
        Put('\n');
    }

    void Flush() {
        WriteAll(fd_, bytes_, used_);
        used_ = 0;
    }

private:
    void Put(uint32_t unit) {
        // Low byte first, as UTF-16LE requires.
        bytes_[used_++] = static_cast<unsigned char>(unit & 0xFF);
        bytes_[used_++] = static_cast<unsigned char>(unit >> 8);
    }

    int fd_;
    // Static, so a report written in a signal handler takes no stack or heap for its 64 KiB.
    static unsigned char bytes_[64 * 1024];
    static std::size_t used_;
};

unsigned char ReportOutput::bytes_[64 * 1024];
std::size_t ReportOutput::used_ = 0;

// Whether `length` bytes at `address` can be read, without touching them. Where the system
// refuses to read its own memory this way, mapped pages count as readable.
bool Readable(uintptr_t address, std::size_t length) {
    // Receives the copied bytes; the only caller asks for two words, well within 64 bytes.
    static char scratch[64];
    iovec local{scratch, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    // A read of the process's own memory that copies every byte means the range is readable.
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length)) {
        return true;
    }
    // EFAULT means the range is not mapped.
    if (errno == EFAULT) {
        return false;
    }
    // Otherwise mincore succeeds only when every page of the range is mapped; e.g. with 4096-byte
    // pages, address 0x1ff8 and length 16 span the pages at 0x1000 and 0x2000, so two pages are
    // checked.
    const uintptr_t page = g_pageSize.load();
    const uintptr_t first = address & ~(page - 1);
    const uintptr_t last = (address + length - 1) & ~(page - 1);
    // Two entries suffice for a range of at most two pages, which a two-word read always is.
    static unsigned char resident[2];
    return mincore(reinterpret_cast<void*>(first), last - first + page, resident) == 0;
}

template <typename Text>
void AppendDate(Text& text, const platform::CivilTime& t, char separator) {
    text.AppendDec(t.year, 4).AppendChar(separator).AppendDec(t.month, 2).AppendChar(separator);
    text.AppendDec(t.day, 2);
}

template <typename Text>
void AppendTime(Text& text, const platform::CivilTime& t, char separator) {
    text.AppendDec(t.hour, 2).AppendChar(separator).AppendDec(t.minute, 2).AppendChar(separator);
    text.AppendDec(t.second, 2);
}

// Two hex digits per byte of an address, so 16 on a 64-bit build.
constexpr int kAddressDigits = static_cast<int>(2 * sizeof(uintptr_t));

// Each line is built in a static SafeText and handed to ReportOutput, which converts and buffers
// it; emit then clears the line for the next one.
void WriteReportText(int fd, const CrashContext& c, const platform::CivilTime& t) {
    static SafeText<kLineUnits> line;
    ReportOutput output(fd);
    auto emit = [&] {
        output.Line(line.CStr());
        line.Clear();
    };
    const char* rule = "//=====================================================";
    line.Append(rule);
    emit();
    AppendDate(line, t, '-');
    line.AppendChar(' ');
    AppendTime(line, t, ':');
    emit();
    line.Append(rule);
    emit();

    const uint32_t code = CrashHandler::ExceptionCode(c);
    line.Append("Exception code: ").AppendHex(code, 8).AppendChar(' ');
    line.Append(CrashHandler::ExceptionName(code, c.signal));
    emit();
    platform::ModuleLocation where;
    platform::FindModule(c.pc, where);
    line.Append("Fault address:  ").AppendHex(c.pc, kAddressDigits).AppendChar(' ');
    line.AppendHex(where.segment, 2).AppendChar(':').AppendHex(where.offset, kAddressDigits);
    line.AppendChar(' ').Append(where.path);
    emit();

    emit();
    line.Append("Registers:");
    emit();
    const struct {
        const char* name;
        uint64_t value;
    } general[] = {{"RAX:", c.ax}, {"RBX:", c.bx}, {"RCX:", c.cx},
                   {"RDX:", c.dx}, {"RSI:", c.si}, {"RDI:", c.di}};
    for (const auto& r : general) {
        line.Append(r.name).AppendHex(r.value, 16);
        emit();
    }
    line.Append("CS:RIP:").AppendHex(c.cs, 4).AppendChar(':').AppendHex(c.pc, 16);
    emit();
    line.Append("SS:RSP:").AppendHex(c.ss, 4).AppendChar(':').AppendHex(c.sp, 16);
    line.Append("  RBP:").AppendHex(c.fp, 16);
    emit();
    line.Append("DS:").AppendHex(c.ds, 4).Append("  ES:").AppendHex(c.es, 4);
    line.Append("  FS:").AppendHex(c.fs, 4).Append("  GS:").AppendHex(c.gs, 4);
    emit();
    line.Append("Flags:").AppendHex(c.flags, 8);
    emit();

    emit();
    line.Append("Call stack:");
    emit();
    line.Append("Address   Frame     Logical addr  Module");
    emit();
    // The walk starts at the faulting instruction and its frame pointer, so the first stack line
    // is the fault itself.
    uintptr_t address = c.pc;
    uintptr_t frame = c.fp;
    for (int depth = 0; depth < kMaxFrames; ++depth) {
        platform::FindModule(address, where);
        line.AppendHex(address, kAddressDigits).Append("  ").AppendHex(frame, kAddressDigits);
        line.Append("  ").AppendHex(where.segment, 4).AppendChar(':').AppendHex(where.offset, 8);
        line.AppendChar(' ').Append(where.path);
        emit();
        // A frame holds the caller's frame pointer and then the return address.
        uintptr_t words[2];
        // Both words are checked before the copy, so a corrupt frame pointer ends the walk instead
        // of faulting again.
        if (!Readable(frame, sizeof(words))) {
            break;
        }
        std::memcpy(words, reinterpret_cast<const void*>(frame), sizeof(words));
        const uintptr_t next = words[0];
        address = words[1];
        // Stops at a misaligned frame pointer, at one that does not move up the stack, or at one
        // that cannot be read; the upward rule also ends any loop in the chain.
        if (next % sizeof(uintptr_t) != 0 || next <= frame || !Readable(next, sizeof(words))) {
            break;
        }
        frame = next;
    }
    // A closing empty line separates this report from any later one appended to the same file.
    emit();
}

// The paths of a report made at `t`: "<folder><date>/" and "<that><name>-hh-mm-ss<suffix>".
void BuildPaths(const platform::CivilTime& t, SafeText<kPathBytes>& dateFolder,
                SafeText<kPathBytes>& report, SafeText<kPathBytes>& dump) {
    // Example: folder "/opt/app/log/", name "client" and a time of 09:05:07 give
    // "/opt/app/log/YYYY-MM-DD/client-09-05-07.RPT" and the same path ending in ".dmp".
    dateFolder.Clear();
    dateFolder.Append(g_reportFolderUtf8);
    AppendDate(dateFolder, t, '-');
    dateFolder.AppendChar('/');
    for (SafeText<kPathBytes>* file : {&report, &dump}) {
        file->Clear();
        file->Append(dateFolder.CStr()).Append(g_reportNameUtf8).AppendChar('-');
        AppendTime(*file, t, '-');
    }
    report.Append(".RPT");
    dump.Append(".dmp");
}

// The common path of fault and request reports; `inSignal` keeps it async-signal-safe.
void WriteReportNow(const ReportToolCommand* command, const CrashContext* context, bool inSignal) {
    const platform::CivilTime t = inSignal ? platform::LocalNowSafe() : platform::LocalNow();
    // Static, so that building the paths needs no stack space or allocation.
    static SafeText<kPathBytes> dateFolder;
    static SafeText<kPathBytes> reportPath;
    static SafeText<kPathBytes> dumpPath;
    BuildPaths(t, dateFolder, reportPath, dumpPath);
    // The report folder is made too: a report must not be lost for want of it.
    mkdir(g_reportFolderUtf8, 0755);
    mkdir(dateFolder.CStr(), 0755);

    // A text report only comes with a context; a request without one still gets a core dump and
    // the tool.
    if (context) {
        // Through O_APPEND a second report in the same second is added to the existing file;
        // O_SYNC makes each write reach the file before the next.
        const int fd =
            open(reportPath.CStr(), O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            WriteReportText(fd, *context, t);
            close(fd);
        }
    }
    platform::WriteCoreDump(dumpPath.CStr());

    if (inSignal) {
        static SafeText<kPathBytes + 64> trace;
        trace.Clear();
        trace.Append("[KX Client Crashed]:").Append(dumpPath.CStr()).Append(".\n");
        WriteAll(STDERR_FILENO, trace.CStr(), trace.Length());
        // SetCrashCommand only ever fills the copy that is not published, so this one is not
        // changed by a single call to it.
        const PreparedCommand& prepared = g_prepared[g_preparedIndex.load()];
        if (prepared.argc > 0) {
            platform::LaunchPrepared(prepared.argv[0], prepared.argv);
        }
        // The handler's path ends here; the launch below, which copies a ReportToolCommand, runs
        // only in normal code.
        return;
    }
    KX_TRACE("[KX Client Crashed]:%s.\n", dumpPath.CStr());
    // A command passed in takes the place of the one set with SetCrashCommand.
    const ReportToolCommand toRun = command ? *command : CrashHandler::GetCrashCommand();
    if (!toRun.program.empty()) {
        platform::LaunchProcess(toRun.program, toRun.arguments, true);
    }
}

void OnFatalSignal(const CrashContext& context) {
    // The first faulting thread claims g_handlingThread; any later caller finds the claiming
    // thread's id left in `expected`.
    const pid_t self = gettid();
    pid_t expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            _exit(0);  // a fault while reporting one: end without a second report
        }
        for (;;) {
            pause();  // another thread reports its crash and ends the process
        }
    }
    // A fault always has a context, so it always gets a text report.
    WriteReportNow(nullptr, &context, true);
    static SafeText<128> box;
    box.Clear();
    box.Append(CrashHandler::kCrashCaption).Append(": ").Append(CrashHandler::kCrashMessage);
    box.AppendChar('\n');
    WriteAll(STDERR_FILENO, box.CStr(), box.Length());
    // _exit rather than exit, so no atexit handlers or static destructors run in the crashed
    // process.
    _exit(0);
}

}  // namespace

// Every call counts, but only the first successful one sets up folder, name and handlers; later
// ones return at once.
void CrashHandler::Install() {
    std::lock_guard lock(g_mutex);
    g_installCount.fetch_add(1);
    if (g_handlersKept) {
        return;
    }
    const std::filesystem::path exe = platform::ExecutableFile();
    // The report folder is "log/" beside the executable, e.g. /opt/app/bin/client gives
    // /opt/app/bin/log/; without a known directory it is the relative "log/".
    const std::string folder =
        exe.has_parent_path() ? (exe.parent_path() / "log").string() + "/" : std::string("log/");
    SetFolderLocked(WBASELIB::FromUtf8(folder));
    mkdir(g_reportFolderUtf8, 0755);
    // The report name is the executable's stem, "client" in that example, or "Exception" when no
    // path is known.
    SetNameLocked(exe.has_parent_path() ? WBASELIB::FromUtf8(exe.stem().string())
                                        : WString(u"Exception"));
    // The page size, time offset and module list are gathered here, in normal code, for the
    // handler to use later.
    platform::FindDebugger();
    g_pageSize.store(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)));
    platform::CaptureLocalTimeOffset();
    platform::RefreshLoadedModules();
    // On failure g_handlersKept stays false, so the next Install tries again while the count still
    // grows.
    g_handlersKept = platform::InstallFatalSignalHandlers(OnFatalSignal);
}

void CrashHandler::Uninstall() {
    std::lock_guard lock(g_mutex);
    if (g_installCount.load() == 0) {
        return;  // more uninstalls than installs change nothing
    }
    // Only the call that brings the count to zero restores the previous handlers, and only if they
    // were installed.
    if (g_installCount.fetch_sub(1) == 1 && g_handlersKept) {
        platform::RestoreFatalSignalHandlers();
        g_handlersKept = false;
    }
}

int CrashHandler::InstallCount() {
    return g_installCount.load();
}

void CrashHandler::SetReportFolder(const WString& folder) {
    std::lock_guard lock(g_mutex);
    SetFolderLocked(folder);
}

WString CrashHandler::GetReportFolder() {
    std::lock_guard lock(g_mutex);
    return g_reportFolder;
}

WString CrashHandler::GetReportName() {
    std::lock_guard lock(g_mutex);
    return g_reportName;
}

void CrashHandler::SetCrashCommand(const ReportToolCommand& command) {
    std::unique_lock lock(g_mutex);
    // Fills the slot not published, then publishes it with one atomic store, so a handler running
    // meanwhile sees either the old command or the new one, whole.
    const int next = 1 - g_preparedIndex.load();
    const std::size_t dropped = PrepareCommand(command, g_prepared[next]);
    g_preparedIndex.store(next);
    // Rebuilt from the prepared copy, so the stored command matches what a crash would run.
    g_crashCommand = ReportToolCommand{};
    const PreparedCommand& kept = g_prepared[next];
    if (kept.argc > 0) {
        g_crashCommand.program = kept.argv[0];
        for (int i = 1; i < kept.argc; ++i) {
            g_crashCommand.arguments.emplace_back(kept.argv[i]);
        }
    }
    // The lock is released before tracing and refreshing, which need none of the guarded state.
    lock.unlock();
    if (dropped > 0) {
        KX_TRACE(
            "CrashHandler::SetCrashCommand drops %zu of %zu arguments: the command holds "
            "at most %zu bytes.\n",
            dropped, command.arguments.size(), kMaxCommandBytes);
    }
    // Libraries loaded since the last change show up in the next report's call stack.
    platform::RefreshLoadedModules();
    platform::CaptureLocalTimeOffset();
}

ReportToolCommand CrashHandler::GetCrashCommand() {
    std::lock_guard lock(g_mutex);
    return g_crashCommand;
}

// Refreshes the module list first, so libraries loaded since the last change are named in the call
// stack.
void CrashHandler::WriteReport(const ReportToolCommand* command, const CrashContext* context) {
    platform::RefreshLoadedModules();
    WriteReportNow(command, context, false);
}

uint32_t CrashHandler::ExceptionCode(const CrashContext& c) {
    switch (c.signal) {
        case SIGSEGV: {
            // Example: a fault at 0x7ffc0000f000 with the stack pointer at 0x7ffc00010000 is 4096
            // bytes away, within 64 KiB, so it counts as a stack overflow.
            const uintptr_t distance =
                c.faultAddress > c.sp ? c.faultAddress - c.sp : c.sp - c.faultAddress;
            return distance <= kStackOverflowReach ? 0xC00000FD : 0xC0000005;
        }
        case SIGBUS:
            // A misaligned access is a datatype misalignment; any other bus error counts as an
            // in-page error.
            return c.code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        case SIGFPE:
            // Each floating-point or integer code maps to the named code of the same kind; an
            // unknown code counts as an invalid floating-point operation.
            switch (c.code) {
                case FPE_INTDIV:
                    return 0xC0000094;
                case FPE_INTOVF:
                    return 0xC0000095;
                case FPE_FLTDIV:
                    return 0xC000008E;
                case FPE_FLTOVF:
                    return 0xC0000091;
                case FPE_FLTUND:
                    return 0xC0000093;
                case FPE_FLTRES:
                    return 0xC000008F;
                case FPE_FLTSUB:
                    return 0xC000008C;
                default:
                    return 0xC0000090;
            }
        case SIGILL:
            // Privileged opcodes and registers count as privileged instructions; any other SIGILL
            // is an illegal instruction.
            return c.code == ILL_PRVOPC || c.code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        case SIGTRAP:
            // A trace trap counts as a single step, any other trap as a breakpoint.
            return c.code == TRAP_TRACE ? 0x80000004 : 0x80000003;
        case SIGSYS:
            return kInvalidSystemService;
        default:
            // Any other signal answers kFatalAppExit.
            return kFatalAppExit;
    }
}

const char* CrashHandler::ExceptionName(uint32_t code, int signal) {
    // Every code ExceptionCode answers has an entry here except kFatalAppExit and
    // kInvalidSystemService, which take the signal's description.
    for (const ExceptionNameEntry& entry : kExceptionNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    // Other codes take the system's own description of the signal.
    const char* description = sigdescr_np(signal);
    // sigdescr_np answers null for an unknown signal; the empty text keeps the header line well
    // formed.
    return description ? description : "";
}

}  // namespace meetingcore
