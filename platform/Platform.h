// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

/// What the program wants a window system for.
enum class DisplayUse {
    /// The main window: a headless Qt platform (offscreen, minimal) counts, as whoever named it asked for one.
    Window,
    /// A one-shot operation that ends by itself: its questions and messages belong on the terminal unless
    /// someone can see a window, so a headless platform counts as none.
    Operation,
};

/**
 * Whether Qt can open a window system for the use: the platforms it would try (QT_QPA_PLATFORM, else Wayland
 * in a Wayland session, then X11) are tried in its order, and X11 and Wayland count only when their server
 * answers a connection. A QApplication constructed without one aborts.
 */
bool hasDisplay(DisplayUse use);

/// The program's name on the desktop: its desktop entry (org.tavro.Tavro.desktop), its icon, its autostart entry,
/// its Wayland application id and the entry its notifications name.
inline constexpr char kApplicationId[] = "org.tavro.Tavro";

/// Full path of the running program.
QString programPath();
/// Directory the program loads libtavrow64.so and libostrel64.so from: <prefix>/lib/tavro beside <prefix>/bin.
QString programLibraryDirectory();
/// Directory of the help pages as files: <prefix>/share/tavro/help beside <prefix>/bin (the window shows its own
/// compiled-in copy).
QString programHelpDirectory();

/// Paths of every module loaded into the process, the program first.
QStringList loadedModules();

/// "Windows domain information available": never on Linux, where the Kerberos library finds the realm itself.
constexpr bool kWindowsDomainInformation = false;

} // namespace tavro
