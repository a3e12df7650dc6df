#pragma once

#include <chrono>
#include <thread>

// Polls condition every step_ms until it holds or timeout_ms pass; the
// condition's value at the end. Limits are generous, so a loaded machine
// only slows a test down.
template <class Condition>
bool WaitUntil(Condition condition, int timeout_ms = 20000, int step_ms = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return true;
}
