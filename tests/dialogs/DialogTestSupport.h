// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the auxiliary windows share: the widget application and texts that GoogleTest can show.
#pragma once

#include "tests/support/PrintQString.h"
#include <QApplication>
#include <QString>

#include <ostream>

namespace tavro::test {

/// The process's widget application, made on first use on the thread that runs the tests.
inline QApplication* dialogApplication()
{
    static int argc = 1;
    static char name[] = "tavro-dialogs-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

} // namespace tavro::test
