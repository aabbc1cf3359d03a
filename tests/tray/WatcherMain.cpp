// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-test-sni-watcher: a StatusNotifierWatcher on the session bus of DBUS_SESSION_BUS_ADDRESS. It prints
// "ready" on standard output once the service is its own, and runs until it is ended.
#include "tests/tray/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tavro::test::StatusNotifierWatcher watcher(QDBusConnection::sessionBus());
    if (!watcher.publish()) {
        std::fprintf(stderr, "tavro-test-sni-watcher: %s\n", qPrintable(watcher.error()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
