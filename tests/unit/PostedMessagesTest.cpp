// SPDX-License-Identifier: MIT
// Messages a process posts to its own windows: delivered by the main loop in
// the order they were posted, across windows and from inside a modal loop,
// and dropped with a window released before delivery. The same on Windows
// (the thread's message queue) and on Linux (queued inside the process).
#include "AppFixture.h"
#include "HiddenWindow.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

class PostedMessages : public AppTest {
protected:
    THandle Window(char name)
    {
        return AllocateHWnd([this, name](TMessage& m) {
            if (m.Msg < WM_USER) return;
            seen_ += name + std::to_string(m.Msg - WM_USER) + " ";
            // The first message posts one more and runs a loop of its own, as
            // a modal box does: what was posted before goes first.
            if (name == 'a' && m.Msg == WM_USER + 1) {
                Post(self_, 5);
                Application->ProcessMessages();
                Application->ProcessMessages();
            }
        });
    }
    static void Post(THandle w, UINT n) { ASSERT_TRUE(PostMessageA(reinterpret_cast<HWND>(w), WM_USER + n, 0, 0)); }

    std::string seen_;
    THandle self_ = 0;
};

}  // namespace

TEST_F(PostedMessages, ArriveInTheOrderPostedAcrossWindowsAndModalLoops)
{
    const THandle a = Window('a'), b = Window('b');
    self_ = a;
    Post(a, 1);
    Post(b, 2);
    Post(a, 3);
    Post(b, 4);
    Application->ProcessMessages();
    Application->ProcessMessages();
    EXPECT_EQ(seen_, "a1 b2 a3 b4 a5 ");
    DeallocateHWnd(a);
    DeallocateHWnd(b);
}

TEST_F(PostedMessages, ToAWindowReleasedBeforeDeliveryAreDropped)
{
    const THandle a = Window('a'), b = Window('b');
    Post(b, 2);
    Post(a, 3);
    Post(b, 4);
    DeallocateHWnd(a);
    Application->ProcessMessages();
    Application->ProcessMessages();
    EXPECT_EQ(seen_, "b2 b4 ");
    DeallocateHWnd(b);
}
