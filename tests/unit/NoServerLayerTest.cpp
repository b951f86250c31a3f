// SPDX-License-Identifier: MIT
// The Win32 layer where the toolkit runs without X (Wayland): properties and
// posted messages of our own windows stay in the process, and nothing opens
// an X connection of its own, even with a reachable DISPLAY set.
// GoogleTest before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "X11Support.h"

#include <windows.h>

#include <vector>

namespace {

constexpr Window kOwn = Window(1) << 30;
std::vector<x11::Message> gPosted;

bool PostToOwn(Window target, const x11::Message& m)
{
    if (target != kOwn) return false;
    gPosted.push_back(m);
    return true;
}

HWND Hwnd(Window w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

}  // namespace

TEST(LayerWithoutServer, KeepsPropertiesAndPostsInTheProcessOnly)
{
    x11::SetHooks({nullptr, nullptr, nullptr, nullptr, PostToOwn});
    EXPECT_EQ(x11::GetDisplay(), nullptr);

    EXPECT_EQ(GetPropA(Hwnd(kOwn), "HogeHogeApp123"), nullptr);
    ASSERT_TRUE(SetPropA(Hwnd(kOwn), "HogeHogeApp123", reinterpret_cast<HANDLE>(1111)));
    EXPECT_EQ(GetPropA(Hwnd(kOwn), "HogeHogeApp123"), reinterpret_cast<HANDLE>(1111));
    // Another window, another name: each property is its own.
    EXPECT_EQ(GetPropA(Hwnd(kOwn + 1), "HogeHogeApp123"), nullptr);
    EXPECT_EQ(GetPropA(Hwnd(kOwn), "hogehogeapp123"), nullptr);
    // The value is the low 32 bits, as on X11.
    ASSERT_TRUE(SetPropA(Hwnd(kOwn + 1), "Wide", reinterpret_cast<HANDLE>(0x1234500000001ull)));
    EXPECT_EQ(GetPropA(Hwnd(kOwn + 1), "Wide"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(RemovePropA(Hwnd(kOwn), "HogeHogeApp123"), reinterpret_cast<HANDLE>(1111));
    EXPECT_EQ(GetPropA(Hwnd(kOwn), "HogeHogeApp123"), nullptr);
    EXPECT_EQ(RemovePropA(Hwnd(kOwn), "HogeHogeApp123"), nullptr);
    EXPECT_FALSE(SetPropA(nullptr, "HogeHogeApp123", reinterpret_cast<HANDLE>(1111)));

    gPosted.clear();
    EXPECT_TRUE(PostMessageA(Hwnd(kOwn), WM_USER + 7, 3, -4));
    ASSERT_EQ(gPosted.size(), 1u);
    EXPECT_EQ(gPosted[0].Msg, WM_USER + 7);
    EXPECT_EQ(gPosted[0].WParam, 3u);
    EXPECT_EQ(gPosted[0].LParam, -4);
    // Another process's window cannot be reached without a server.
    EXPECT_FALSE(PostMessageA(Hwnd(0x400001), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(gPosted.size(), 1u);
}
