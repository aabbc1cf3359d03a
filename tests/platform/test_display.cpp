// SPDX-License-Identifier: GPL-2.0-or-later
// Whether Qt could open a window system, decided by trying the platforms it would try. The e2e tests run the
// program on a real X display (Xvfb) and without one.
#include "platform/Platform.h"
#include "tests/kdc/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cctype>

using tavro::DisplayUse;
using tavro::hasDisplay;
using tavro::test::ScopedEnv;

namespace {

/// An X display number that no server on this machine has taken.
QString unusedDisplay()
{
    for (int number = 4000;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

struct DisplayCase
{
    const char* name;
    const char* platform; // QT_QPA_PLATFORM, null for unset
    bool x11Display;      // DISPLAY names a display that does not exist (else it is unset)
    const char* wayland;  // WAYLAND_DISPLAY, null for unset
    bool forWindow;
    bool forOperation;
};

class Display : public testing::TestWithParam<DisplayCase>
{
};

TEST_P(Display, CountsOnlyWhatOpens)
{
    const DisplayCase& c = GetParam();
    // Wayland's socket is looked for in a runtime directory with nothing in it.
    QTemporaryDir runtime;
    ScopedEnv runtimeDirectory("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv session("XDG_SESSION_TYPE", QString());
    ScopedEnv platform("QT_QPA_PLATFORM", c.platform ? QString::fromLatin1(c.platform) : QString());
    ScopedEnv display("DISPLAY", c.x11Display ? unusedDisplay() : QString());
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland ? QString::fromLatin1(c.wayland) : QString());
    EXPECT_EQ(hasDisplay(DisplayUse::Window), c.forWindow);
    EXPECT_EQ(hasDisplay(DisplayUse::Operation), c.forOperation);
}

INSTANTIATE_TEST_SUITE_P(Cases, Display,
                         testing::Values(DisplayCase{"nothing", nullptr, false, nullptr, false, false},
                                         DisplayCase{"x11 gone", nullptr, true, nullptr, false, false},
                                         DisplayCase{"wayland and x11 gone", nullptr, true, "wayland-7", false, false},
                                         DisplayCase{"xcb without DISPLAY", "xcb", false, nullptr, false, false},
                                         DisplayCase{"xcb with options, gone", "xcb:nograb", true, nullptr, false,
                                                     false},
                                         DisplayCase{"wayland gone", "wayland", false, "wayland-7", false, false},
                                         DisplayCase{"offscreen", "offscreen", false, nullptr, true, false},
                                         DisplayCase{"minimal", "minimal", true, nullptr, true, false},
                                         // Qt falls back along the list: to offscreen here.
                                         DisplayCase{"xcb then offscreen", "xcb;offscreen", true, nullptr, true, false},
                                         // A platform of its own, such as a VNC server, is there when someone names it.
                                         DisplayCase{"vnc", "vnc", false, nullptr, true, true}),
                         [](const testing::TestParamInfo<DisplayCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
