// SPDX-License-Identifier: MIT
// Waiting for what other processes and the desktop do, on either target:
// every wait in a test has a deadline.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

constexpr int kDeadlineMs = 30000;

// True once pred() holds; false when ms passed first.
template <class Pred>
bool WaitUntil(Pred pred, int ms = kDeadlineMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
