// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

/// Whether a window system can be reached (X11, Wayland, or a Qt platform named by QT_QPA_PLATFORM).
bool hasDisplay();

/// Full path of the running program.
QString programPath();
/// Directory the program loads libtavrow64.so and libostrel64.so from: <prefix>/lib/tavro beside <prefix>/bin.
QString programLibraryDirectory();

/// Paths of every module loaded into the process, the program first.
QStringList loadedModules();

/// "Windows domain information available": never on Linux, where the Kerberos library finds the realm itself.
constexpr bool kWindowsDomainInformation = false;

} // namespace tavro
