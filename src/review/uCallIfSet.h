#pragma once

#include <functional>

// Runs a hook of the review's run structures when its owner filled it; nothing otherwise.
inline void CallIfSet(const std::function<void()> &f)
{
    if (f)
        f();
}
