// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ThreadChecks.h"

#include <atomic>

namespace tavro {

namespace {
std::atomic<WindowThreadCheck> g_check{nullptr};
}

void setWindowThreadCheck(WindowThreadCheck check)
{
    g_check = check;
}

void checkWindowThreadCall(const char* what)
{
    if (const WindowThreadCheck check = g_check.load())
        check(what);
}

} // namespace tavro
