// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <memory>

namespace tavro::test {

/// The process's widget application, made on first use (on the thread that runs the tests).
inline QApplication* viewApplication()
{
    static int argc = 1;
    static char name[] = "tavro-view-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

/// Runs the event loop until `done` holds, for as long as it takes (the test's own time limit ends a hang).
inline bool waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QTest::qWait(5);
    return true;
}

/// A main window over settings of its own, with every message box recorded instead of shown.
struct MainWindowFixture
{
    MainWindowFixture()
    {
        viewApplication();
        settings = std::make_unique<Settings>(RegistryStore({directory.path()}, true));
    }

    /// The frame with its view, not shown yet.
    void create()
    {
        frame = std::make_unique<CMainFrame>(settings.get());
        view = new CTavroView(settings.get());
        frame->setView(view);
    }

    QTemporaryDir directory;
    std::unique_ptr<Settings> settings;
    RecordingMessageBoxes boxes;
    std::unique_ptr<CMainFrame> frame;
    CTavroView* view = nullptr;
};

} // namespace tavro::test
