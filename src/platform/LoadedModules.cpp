/*
 * Keeps a snapshot of the loaded modules and their loadable segments, so that an address can be
 * mapped to a module, segment number and offset without calling into the loader.
 * RefreshLoadedModules fills the table that is not published, using dl_iterate_phdr, and then
 * stores its index in g_current. FindModule reads only the published table. All storage is
 * fixed-size: at most 256 modules, with 8 loadable segments each.
 */
#include "platform/LoadedModules.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/SafeText.h"

namespace platform {

namespace {

constexpr int kMaxModules = 256;
constexpr int kMaxSegments = 8;
constexpr std::size_t kPathBytes = 520;

struct Segment {
    uintptr_t start = 0;
    uintptr_t size = 0;
};

struct Module {
    char path[kPathBytes] = {};
    uintptr_t base = 0;
    int segmentCount = 0;
    Segment segments[kMaxSegments];
};

struct ModuleTable {
    int count = 0;
    Module modules[kMaxModules];
};

// Two tables: a refresh fills the one not in use and then publishes it, so that a signal
// arriving during a refresh still reads a whole table.
ModuleTable g_tables[2];
std::atomic<int> g_current{-1};
std::mutex g_refreshMutex;

int AddModule(dl_phdr_info* info, size_t, void* data) {
    auto* table = static_cast<ModuleTable*>(data);
    // Returning nonzero stops dl_iterate_phdr, so modules past the 256th are left out.
    if (table->count >= kMaxModules) {
        return 1;
    }
    Module& module = table->modules[table->count];
    module.base = info->dlpi_addr;
    module.segmentCount = 0;
    if (info->dlpi_name && info->dlpi_name[0]) {
        SafeCopy(module.path, kPathBytes, info->dlpi_name);
    } else if (table->count == 0) {
        // The program itself is listed first, without a name.
        const ssize_t n = readlink("/proc/self/exe", module.path, kPathBytes - 1);
        // readlink writes no terminator; on failure it returns -1 and the path becomes empty.
        module.path[n > 0 ? n : 0] = '\0';
    } else {
        module.path[0] = '\0';
    }
    for (int i = 0; i < info->dlpi_phnum && module.segmentCount < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        Segment& segment = module.segments[module.segmentCount++];
        segment.start = info->dlpi_addr + header.p_vaddr;
        // The larger of the memory and file sizes, so a segment's zero-filled tail counts too.
        segment.size = header.p_memsz > header.p_filesz ? header.p_memsz : header.p_filesz;
    }
    ++table->count;
    return 0;
}

}  // namespace

void RefreshLoadedModules() {
    // Refreshes are serialized so that two cannot fill the same spare table.
    std::lock_guard lock(g_refreshMutex);
    // Alternates between the two tables; the first refresh, with g_current at -1, fills table 0.
    const int next = g_current.load() == 0 ? 1 : 0;
    g_tables[next].count = 0;
    dl_iterate_phdr(AddModule, &g_tables[next]);
    g_current.store(next);
}

bool FindModule(uintptr_t address, ModuleLocation& location) {
    location = ModuleLocation{};
    const int current = g_current.load();
    if (current < 0) {
        return false;
    }
    const ModuleTable& table = g_tables[current];
    for (int m = 0; m < table.count; ++m) {
        const Module& module = table.modules[m];
        for (int s = 0; s < module.segmentCount; ++s) {
            const Segment& segment = module.segments[s];
            if (address >= segment.start && address - segment.start <= segment.size) {
                location.path = module.path;
                // Segment numbers count loadable segments only, from 1. For example, an address
                // 0x40 past the start of the second PT_LOAD segment gives segment 2 and offset
                // 0x40.
                location.segment = static_cast<uint32_t>(s + 1);
                location.offset = address - segment.start;
                return true;
            }
        }
    }
    return false;
}

}  // namespace platform
