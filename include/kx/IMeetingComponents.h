#pragma once

#include "kx/IKXUnknown.h"
#include "kx/ISharedComponent.h"

namespace kx {

// Two components each meeting creates on demand; the core only creates, starts and closes
// them. A meeting inside a main meeting uses its main meeting's component B.
inline constexpr Guid CLSID_MeetingComponentA = MakeGuid("{B6F5A8BE-8E17-45D4-B0B6-10AE7C4F621B}");
inline constexpr Guid IID_IMeetingComponentA = MakeGuid("{CA781C74-474C-411A-B80F-89B615ED205C}");
inline constexpr Guid CLSID_MeetingComponentB = MakeGuid("{4022BD11-A92F-4F6D-9031-EEB92E998806}");
inline constexpr Guid IID_IMeetingComponentB = MakeGuid("{36E271A8-9587-4184-A36E-4816B33820AA}");

class IMeetingComponentA : public IKXUnknown {
public:
    virtual void Close() = 0;

protected:
    ~IMeetingComponentA() = default;
};

class IMeetingComponentB : public IKXUnknown {
public:
    // 0 on success.
    virtual int Init(ISharedComponent* shared) = 0;
    virtual void Close() = 0;

protected:
    ~IMeetingComponentB() = default;
};

}  // namespace kx
