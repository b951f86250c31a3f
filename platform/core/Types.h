// SPDX-License-Identifier: MIT
// Plain types shared by the neutral platform and its backends.
#pragma once

#include <cstdint>
#include <functional>

// A native window handle, as wide as a pointer on every backend.
using THandle = std::uintptr_t;

// A window message as a bound method sees it. Result starts at 0.
struct TMessage {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

// Message numbers every backend understands on its application window. They
// are the Win32 values, so the same number means the same on every target.
namespace messages {
constexpr std::uint32_t SysCommand = 0x0112;
// Sent with data (a tag and bytes) that lParam points to; never posted.
constexpr std::uint32_t CopyData = 0x004A;
constexpr std::uintptr_t ScClose = 0xF060;
}  // namespace messages
