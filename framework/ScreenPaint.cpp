/*
 * Each setter traces its arguments, then replaces its part of the kept state under mutex_ and
 * returns 0. Current copies the whole state under the same lock, so a reader never sees a
 * half-written rectangle.
 */
#include "ScreenPaint.h"

#include "base/TextConv.h"
#include "base/Trace.h"

namespace kx::framework {

int ScreenPaint::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    KX_TRACE("ScreenPaint::SetRect [%d,%d,%d,%d].\n", left, top, right, bottom);
    std::lock_guard lock(mutex_);
    state_.left = left;
    state_.top = top;
    state_.right = right;
    state_.bottom = bottom;
    return 0;
}

int ScreenPaint::Show(bool show) {
    KX_TRACE("ScreenPaint::Show %d.\n", show ? 1 : 0);
    std::lock_guard lock(mutex_);
    state_.shown = show;
    return 0;
}

int ScreenPaint::SetText(const char16_t* text) {
    // A null text is kept as an empty string.
    const std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
    KX_TRACE("ScreenPaint::SetText %s.\n", WBASELIB::ToUtf8(view).c_str());
    std::lock_guard lock(mutex_);
    state_.text = std::u16string(view);
    return 0;
}

ScreenPaint::State ScreenPaint::Current() {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace kx::framework
