#pragma once

#include <utility>

#include "kx/IKXUnknown.h"

namespace kx {

// Owns one reference to a component interface.
template <class T>
class KXPtr {
public:
    KXPtr() = default;
    KXPtr(std::nullptr_t) {}
    // Takes a new reference on `p`.
    explicit KXPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    KXPtr(const KXPtr& other) : KXPtr(other.p_) {}
    KXPtr(KXPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    KXPtr& operator=(KXPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~KXPtr() { Reset(); }

    // Adopts a reference the caller already owns (an out parameter's result).
    static KXPtr Attach(T* p) {
        KXPtr ptr;
        ptr.p_ = p;
        return ptr;
    }
    // Gives the reference up to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }

    void Reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }

    // Releases the current reference and answers the slot for an out parameter.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    friend bool operator==(const KXPtr& a, const KXPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const KXPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Asks `from` for interface `iid` as a T; none when it does not offer it.
template <class T, class U>
KXPtr<T> QueryAs(U* from, const Guid& iid) {
    KXPtr<T> out;
    if (from && KX_FAILED(from->QueryInterface(iid, out.PutVoid()))) {
        out.Reset();
    }
    return out;
}

}  // namespace kx
