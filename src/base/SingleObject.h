#pragma once

#include <mutex>

namespace commonutil {

// Base of the process-wide singletons: created on first use by whichever caller asks first,
// destroyed by its owner through Destroy (which calls OnDestroy first).
template <class T>
class SingleObject {
public:
    static T* Instance() {
        std::lock_guard lock(Mutex());
        T*& instance = Slot();
        if (!instance) {
            instance = new T();
        }
        return instance;
    }

    // The instance when it exists, without creating it.
    static T* Existing() {
        std::lock_guard lock(Mutex());
        return Slot();
    }

    static void Destroy() {
        T* instance = nullptr;
        {
            std::lock_guard lock(Mutex());
            instance = Slot();
            Slot() = nullptr;
        }
        if (instance) {
            instance->OnDestroy();
            delete instance;
        }
    }

    SingleObject(const SingleObject&) = delete;
    SingleObject& operator=(const SingleObject&) = delete;
    virtual ~SingleObject() = default;

protected:
    SingleObject() = default;
    virtual void OnDestroy() {}

private:
    static T*& Slot() {
        static T* instance = nullptr;
        return instance;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
};

}  // namespace commonutil
