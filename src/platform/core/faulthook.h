#pragma once
#include <functional>

// The test seam of a file operation told as its steps: a hook gives the errno a step is to
// fail with, 0 to go on. One hook per kind of step; none set, every step goes on.
namespace memokura::platform {

template <class Step>
std::function<int(Step)>& faultHookOf()
{
    static std::function<int(Step)> hook;
    return hook;
}

template <class Step>
int injectedFault(Step step)
{
    const std::function<int(Step)>& hook = faultHookOf<Step>();
    return hook ? hook(step) : 0;
}

} // namespace memokura::platform
