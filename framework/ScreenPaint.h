#pragma once

#include <mutex>
#include <string>

#include "RefCounted.h"
#include "kx/IVncComponents.h"

namespace kx::framework {

// The frame drawn around what is being shared: without a screen of its own to draw on, it keeps
// the rectangle, whether it is shown and its text, and traces each call.
class ScreenPaint final : public RefCounted<IScreenPaint> {
public:
    struct State {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        bool shown = false;
        std::u16string text;
    };

    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IScreenPaint>(this, IID_IScreenPaint, iid, out);
    }

    int SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    int Show(bool show) override;
    int SetText(const char16_t* text) override;

    State Current();

private:
    ~ScreenPaint() override = default;

    std::mutex mutex_;
    State state_;
};

}  // namespace kx::framework
