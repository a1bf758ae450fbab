#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

// The test's own handle on the fault-injecting framework library: the loader under test opens
// the same file and so shares its state. Keeping the handle keeps the counters readable after
// the loader has unloaded the library.
class FaultControl {
public:
    FaultControl() {
        handle_ = ::dlopen(ORVANTA_FAULT_FRAMEWORK_DIR "/libTrellis32.so", RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            Call<void (*)()>("KXFaultReset")();
    }
    FaultControl(const FaultControl&) = delete;
    FaultControl& operator=(const FaultControl&) = delete;
    ~FaultControl() {
        if (handle_)
            ::dlclose(handle_);
    }

    bool Loaded() const { return handle_ != nullptr; }
    void Set(const char* point, int32_t hr = static_cast<int32_t>(0x80004005u)) {
        Call<void (*)(const char*, int32_t)>("KXFaultSet")(point, hr);
    }
    int Count(const char* what) { return Call<int (*)(const char*)>("KXFaultCount")(what); }
    int LastFlag() { return Call<int (*)()>("KXFaultLastFlag")(); }
    std::string LastSearchList() { return Call<const char* (*)()>("KXFaultLastSearchList")(); }
    std::string LastDataFolder() { return Call<const char* (*)()>("KXFaultLastDataFolder")(); }

private:
    template <class F>
    F Call(const char* name) {
        return reinterpret_cast<F>(::dlsym(handle_, name));
    }

    void* handle_ = nullptr;
};
