/*
 * Finds the component framework library along a semicolon-separated folder list, starts it and
 * keeps the first library that yields a component factory, so that Unload can later run its
 * uninitialise and free it. Every load first resets the caller's factory and unloads any library
 * held before.
 */
#include "core/FrameworkLoader.h"

#include <string>
#include <vector>

#include "platform/ProgramPath.h"

namespace meetingcore {
namespace {

std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> folders;
    while (!list.empty()) {
        const std::size_t semi = list.find(';');
        // Empty items are skipped: "a;;b;" gives "a" and "b", and a trailing ';' adds nothing.
        if (semi != 0)
            folders.emplace_back(list.substr(0, semi));
        if (semi == std::string_view::npos)
            break;
        list.remove_prefix(semi + 1);
    }
    return folders;
}

}  // namespace

kx::KXRESULT FrameworkLoader::FWInitFrameWorkFromPath(int flag,
                                                      const std::filesystem::path& programFolder,
                                                      const std::filesystem::path& dataFolder,
                                                      kx::KXPtr<kx::IComponentFactory>& factory) {
    // With an empty programFolder the list ends in ";", which SplitList reduces to the executable
    // folder alone.
    const std::string searchList =
        platform::ExecutableFolder().string() + ";" + programFolder.string();
    return LoadFromSearchList(flag, searchList, dataFolder, factory);
}

kx::KXRESULT FrameworkLoader::LoadFromSearchList(int flag, std::string_view searchList,
                                                 const std::filesystem::path& dataFolder,
                                                 kx::KXPtr<kx::IComponentFactory>& factory) {
    factory.Reset();
    Unload();
    std::error_code ec;
    const bool haveData = !dataFolder.empty() && std::filesystem::is_directory(dataFolder, ec);
    const std::string data = haveData ? dataFolder.string() : std::string();
    // initialize receives the whole list as given, not the folder being tried.
    const std::string list(searchList);

    for (std::string folder : SplitList(searchList)) {
        // SplitList never yields an empty folder, so back() below always has a character to read.
        if (folder.size() > kMaxFolder) {
            continue;
        }
        if (folder.back() != '/') {
            folder += '/';
        }
        platform::DynamicLibrary library;
        if (!library.Load(folder + kLibraryName)) {
            continue;
        }
        auto entry = reinterpret_cast<KXDllFunc>(library.Symbol(kx::kKXDllExport));
        if (!entry) {
            // A library without the export ends the whole search instead of moving on to the next
            // folder.
            return kx::KX_E_NOINTERFACE;  // the library unloads with `library`
        }
        kx::KXDllTable table{};
        table.size = kx::kKXDllTableSize;
        if (kx::KX_FAILED(entry(&table)) || !table.initialize) {
            continue;
        }
        if (kx::KX_FAILED(
                table.initialize(flag, list.c_str(), haveData ? data.c_str() : nullptr))) {
            continue;
        }
        kx::KXPtr<kx::IComponentFactory> made;
        const kx::KXRESULT got = table.getFactory
                                     ? table.getFactory(&kx::CLSID_ComponentFactory, made.PutVoid())
                                     : kx::KX_E_FAIL;
        if (kx::KX_FAILED(got) || !made) {
            made.Detach();  // a failed call leaves nothing of ours to release
            // This library is uninitialised here and freed when `library` leaves scope.
            if (table.uninitialize)
                table.uninitialize();
            continue;
        }
        // The library and its uninitialise move into the members only on success; Unload relies on
        // both.
        library_ = std::move(library);
        uninitialize_ = table.uninitialize;
        factory = std::move(made);
        return kx::KX_OK;
    }
    return kx::KX_E_FAIL;
}

void FrameworkLoader::Unload() {
    if (!library_.IsLoaded()) {
        return;
    }
    // Uninitialise runs before the library is freed, because the function pointer lives inside
    // that library.
    if (uninitialize_) {
        uninitialize_();
        uninitialize_ = nullptr;
    }
    library_.Unload();
}

}  // namespace meetingcore
