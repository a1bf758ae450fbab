#pragma once

#include <cstdint>

#include "base/Guid.h"

// Identifiers and status codes shared by every component interface.
namespace kx {

using Guid = WBASELIB::Guid;
using WBASELIB::MakeGuid;

// 32-bit status of a component call; negative is failure, traced as "%08x".
using KXRESULT = int32_t;

inline constexpr KXRESULT KX_OK = 0;
inline constexpr KXRESULT KX_FALSE = 1;
inline constexpr KXRESULT KX_E_NOTIMPL = static_cast<KXRESULT>(0x80004001u);
inline constexpr KXRESULT KX_E_NOINTERFACE = static_cast<KXRESULT>(0x80004002u);
inline constexpr KXRESULT KX_E_POINTER = static_cast<KXRESULT>(0x80004003u);
inline constexpr KXRESULT KX_E_FAIL = static_cast<KXRESULT>(0x80004005u);
// The caller lacks the right for the operation (a whiteboard request without its right).
inline constexpr KXRESULT KX_E_ACCESSDENIED = static_cast<KXRESULT>(0x80070005u);
inline constexpr KXRESULT KX_E_NOAGGREGATION = static_cast<KXRESULT>(0x80040110u);
inline constexpr KXRESULT KX_E_CLASSNOTAVAILABLE = static_cast<KXRESULT>(0x80040111u);
inline constexpr KXRESULT KX_E_OUTOFMEMORY = static_cast<KXRESULT>(0x8007000Eu);
inline constexpr KXRESULT KX_E_INVALIDARG = static_cast<KXRESULT>(0x80070057u);

inline constexpr bool KX_SUCCEEDED(KXRESULT r) {
    return r >= 0;
}
inline constexpr bool KX_FAILED(KXRESULT r) {
    return r < 0;
}

}  // namespace kx
