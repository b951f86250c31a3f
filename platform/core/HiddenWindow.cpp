// SPDX-License-Identifier: MIT
// The core owns the bound methods, one per hidden window, from AllocateHWnd
// to DeallocateHWnd (or FinalizeUnits); the backends only make the native
// windows and hand their messages over by handle.
#include "HiddenWindow.h"

#include "WidgetSet.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// Shared so that a method may release its own window while it runs.
std::map<THandle, std::shared_ptr<TWndMethod>>& Bound()
{
    static std::map<THandle, std::shared_ptr<TWndMethod>> bound;
    return bound;
}

}  // namespace

THandle AllocateHWnd(TWndMethod method)
{
    auto bound = std::make_shared<TWndMethod>(std::move(method));
    const THandle window = WidgetSet().CreateHiddenWindow();
    try {
        Bound()[window] = std::move(bound);
    } catch (...) {
        WidgetSet().DestroyHiddenWindow(window);
        throw;
    }
    return window;
}

void DeallocateHWnd(THandle window)
{
    auto it = Bound().find(window);
    if (it == Bound().end()) return;
    // Unbound first: what the window gets while it is destroyed is not the method's.
    const std::shared_ptr<TWndMethod> method = std::move(it->second);
    Bound().erase(it);
    WidgetSet().DestroyHiddenWindow(window);
}

void ReleaseHiddenWindows()
{
    std::vector<THandle> windows;
    for (const auto& entry : Bound()) windows.push_back(entry.first);
    for (THandle window : windows) DeallocateHWnd(window);
}

bool IsHiddenWindow(THandle window)
{
    return Bound().count(window) != 0;
}

void HiddenWindowMessage(THandle window, TMessage& message) noexcept
{
    auto it = Bound().find(window);
    if (it == Bound().end()) return;
    const std::shared_ptr<TWndMethod> method = it->second;
    GuardedCall([&] { (*method)(message); });
}
