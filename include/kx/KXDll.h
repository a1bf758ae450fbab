#pragma once

#include <cstdint>

#include "kx/KXDefs.h"

// The framework library's entry table: the loader zeroes a KXDllTable, sets its size and
// hands it to the library's exported "KXDll", which fills the entries.
namespace kx {

// Initialise (flag, search list "folder;folder" as UTF-8, data folder as UTF-8 or none).
using KXInitializeFunc = KXRESULT (*)(int flag, const char* searchList, const char* dataFolder);
using KXUninitializeFunc = void (*)();
// The factory of class `clsid` with a new reference in *out.
using KXGetFactoryFunc = KXRESULT (*)(const Guid* clsid, void** out);

// Eight fields; the sixth, seventh and eighth are the ones the loader uses.
struct KXDllTable {
    uint32_t size;                    // 1: kKXDllTableSize, set by the loader
    void* reserved[4];                // 2-5: not used
    KXInitializeFunc initialize;      // 6
    KXUninitializeFunc uninitialize;  // 7
    KXGetFactoryFunc getFactory;      // 8
};

// The size tag the loader writes: eight 32-bit fields in the table's first layout.
inline constexpr uint32_t kKXDllTableSize = 32;

inline constexpr const char* kKXDllExport = "KXDll";

}  // namespace kx

// The export: fills the table; negative when its size tag is not one the library knows. The
// loader finds it by name; only the framework library defines it.
extern "C" kx::KXRESULT KXDll(kx::KXDllTable* table);
using KXDllFunc = kx::KXRESULT (*)(kx::KXDllTable* table);
