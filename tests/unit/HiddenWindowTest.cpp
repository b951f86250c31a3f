// SPDX-License-Identifier: MIT
// Hidden windows bound to a method, and what native callbacks do with an
// exception: the core owns each bound method from AllocateHWnd until the
// window is released (by DeallocateHWnd, or by FinalizeUnits for a window
// nobody released), and reports whatever a method throws.
#include "AppFixture.h"
#include "HiddenWindow.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HiddenWindow = AppTest;

// Numbers from WM_USER up are left to the program, so a method can tell this message from those
// the system sends a window while it is made or destroyed.
constexpr UINT kPing = WM_USER + 1;

void Post(THandle window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    // A failed ASSERT leaves just this helper; the test is marked as failed but runs on.
    ASSERT_TRUE(PostMessageA(reinterpret_cast<HWND>(window), msg, wParam, lParam));
}

void Pump()
{
    Application->ProcessMessages();
    Application->ProcessMessages();
}

}  // namespace

TEST_F(HiddenWindow, MethodGetsItsPostedMessagesAndGoesWithTheWindow)
{
    // The count of this pointer shows whether the bound method is alive: the test holds one
    // reference and the lambda's copy another, so 1 means that the method is gone.
    auto state = std::make_shared<std::vector<TMessage>>();
    const THandle window = AllocateHWnd([state](TMessage& m) {
        if (m.Msg == kPing) state->push_back(m);
    });
    ASSERT_NE(window, 0u);
    Post(window, kPing, 7, -3);
    Pump();
    ASSERT_EQ(state->size(), 1u);
    EXPECT_EQ((*state)[0].WParam, 7u);
    // A negative LParam has to keep its sign on the way through the queue.
    EXPECT_EQ((*state)[0].LParam, -3);

    DeallocateHWnd(window);
    EXPECT_EQ(state.use_count(), 1) << "the bound method outlived its window";
    Application->ProcessMessages();
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(window), kPing, 0, 0)) << "the native window outlived its release";
    DeallocateHWnd(window);  // released already: nothing happens
    DeallocateHWnd(0);
}

TEST_F(HiddenWindow, MethodMayReleaseItsOwnWindow)
{
    auto state = std::make_shared<int>(0);
    THandle window = 0;
    // The handle is captured by reference because it is not known until AllocateHWnd returns. The
    // method reads it on the ping, which is posted after that.
    window = AllocateHWnd([state, &window](TMessage& m) {
        if (m.Msg != kPing) return;
        // This releases the window whose method is still running. The captures must last until the
        // call returns, and the count of 1 at the end shows that they go right after it.
        DeallocateHWnd(window);
        ++*state;  // the method's own state must still be there
    });
    Post(window, kPing);
    Pump();
    EXPECT_EQ(*state, 1);
    EXPECT_EQ(state.use_count(), 1);
}

TEST_F(HiddenWindow, WindowsNobodyReleasedGoWithThePlatform)
{
    auto state = std::make_shared<int>(0);
    AllocateHWnd([state](TMessage&) {});
    AllocateHWnd([state](TMessage&) {});
    // One reference is the test's and two are the methods'. The handles were dropped on purpose,
    // which leaves FinalizeUnits to release the windows.
    ASSERT_EQ(state.use_count(), 3);
    FinalizeUnits();
    EXPECT_EQ(state.use_count(), 1) << "bound methods were left behind";
}

TEST_F(HiddenWindow, WhatAMethodThrowsIsReportedAndTheLoopGoesOn)
{
    struct NotAStdException {};
    // The last two throw an int and a plain struct. Neither has a what(), so both are reported
    // with the same fixed text.
    const struct {
        WPARAM kind;
        std::string reported;
    } cases[] = {
        {0, "a runtime error"},
        {1, "a platform error"},
        {2, "An exception that is not a std::exception was raised"},
        {3, "An exception that is not a std::exception was raised"},
    };
    std::vector<std::string> reported;
    Application->OnException = [&](const std::exception& e) { reported.push_back(e.what()); };
    int after = 0;
    const THandle window = AllocateHWnd([&](TMessage& m) {
        if (m.Msg != kPing) return;
        switch (m.WParam) {
        case 0: throw std::runtime_error("a runtime error");
        case 1: throw EPlatformError("a platform error");
        case 2: throw 42;
        case 3: throw NotAStdException{};
        default: ++after;
        }
    });
    // All the messages are queued before the first is delivered, so an exception that broke the
    // loop would lose those behind it. The 99 matches no case and counts in after.
    for (const auto& c : cases) Post(window, kPing, c.kind);
    Post(window, kPing, 99);
    Pump();
    // The size is asserted first because the loop below indexes reported by the cases.
    ASSERT_EQ(reported.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(reported[i], cases[i].reported) << "case " << i;
    EXPECT_EQ(after, 1) << "the message after the exceptions was lost";
    DeallocateHWnd(window);
}
