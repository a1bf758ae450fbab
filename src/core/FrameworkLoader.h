#pragma once

#include <filesystem>
#include <string_view>

#include "kx/IComponentFactory.h"
#include "kx/KXDll.h"
#include "kx/KXPtr.h"
#include "platform/DynamicLibrary.h"

namespace meetingcore {

// Finds, loads and unloads the component framework library and gets its factory.
class FrameworkLoader {
public:
    // The library's file name in each folder searched.
    static constexpr const char* kLibraryName = "libTrellis32.so";
    // Longest folder (in bytes) that is searched; longer ones are skipped.
    static constexpr std::size_t kMaxFolder = 256;

    FrameworkLoader() = default;
    FrameworkLoader(const FrameworkLoader&) = delete;
    FrameworkLoader& operator=(const FrameworkLoader&) = delete;
    ~FrameworkLoader() { Unload(); }

    // Searches the executable's own folder, then `programFolder`. The data folder is passed
    // on only when it exists. KX_OK with the factory in `factory`; 0x80004002 when a library
    // lacks its "KXDll" export; 0x80004005 when no folder gives a factory.
    kx::KXRESULT FWInitFrameWorkFromPath(int flag, const std::filesystem::path& programFolder,
                                         const std::filesystem::path& dataFolder,
                                         kx::KXPtr<kx::IComponentFactory>& factory);
    // The same over an explicit search list "folder;folder;...".
    kx::KXRESULT LoadFromSearchList(int flag, std::string_view searchList,
                                    const std::filesystem::path& dataFolder,
                                    kx::KXPtr<kx::IComponentFactory>& factory);

    // Calls the library's uninitialise and frees it. Every component must be released first.
    void Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }

private:
    platform::DynamicLibrary library_;
    kx::KXUninitializeFunc uninitialize_ = nullptr;
};

}  // namespace meetingcore
