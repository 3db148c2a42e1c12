#pragma once

#include <functional>

// The main thread's event loop, where all of the system's own logic runs. Completions of
// the platform layers are delivered through it.
class MainQueue final {
public:
    MainQueue() = delete;

    // Runs `work` on the main thread's event loop, after the current event has been handled,
    // whichever thread calls. Work posted from one thread runs in the order it was posted.
    static void async(std::function<void()> work);

    static bool isMainThread();
};
