// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up's background threads with the real libraries and the test KDC: none without -autoinit; with it the
// network watch always, and the first attempt when there are no tickets, whose dialog the main window owns. The
// program's end stops the watch and closes that dialog.
#include "app/CTavroApp.h"
#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "tests/kdc/TestKdc.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/WorkerThreads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <functional>

using tavro::test::KerberosEnvironment;
using tavro::test::TestKdc;

namespace {

/// Calls `handler` from the event loop with the helper's get-tickets dialog once it shows.
void whenDialogShown(std::function<void(QDialog*)> handler)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == QStringLiteral("KinitDialog")) {
                timer->stop();
                timer->deleteLater();
                handler(dialog);
                return;
            }
        }
    });
    timer->start();
}

class AutoInitStartup : public testing::Test
{
protected:
    void SetUp() override
    {
        lsaImported = 0;
        ASSERT_EQ(WorkerThreads::running(), 0);
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    int m_argc = 1;
    char m_name[6] = "tavro";
    char m_option[10] = "-autoinit";
    char* m_argv[3] = {m_name, nullptr, nullptr};

    void withOption()
    {
        m_argc = 2;
        m_argv[1] = m_option;
    }
};

TEST_F(AutoInitStartup, WithoutTheOptionNoThreadRuns)
{
    CTavroApp app(m_argc, m_argv);
    ASSERT_EQ(app.InitInstance(), 1);

    EXPECT_EQ(app.autoinit(), 0);
    EXPECT_EQ(WorkerThreads::running(), 0);
}

TEST_F(AutoInitStartup, WithTicketsOnlyTheWatchRunsAndTheEndStopsIt)
{
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName()));
    withOption();
    {
        CTavroApp app(m_argc, m_argv);
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_EQ(app.autoinit(), 1);
        EXPECT_EQ(WorkerThreads::running(), 1);
    }
    EXPECT_EQ(WorkerThreads::running(), 0);
}

TEST_F(AutoInitStartup, WithoutTicketsTheMainWindowsDialogComesAndTheExitClosesIt)
{
    withOption();
    CTavroApp app(m_argc, m_argv);
    ASSERT_EQ(app.InitInstance(), 1);
    EXPECT_EQ(WorkerThreads::running(), 2);

    QPointer<QWidget> owner;
    QString title;
    whenDialogShown([&](QDialog* dialog) {
        owner = dialog->parentWidget();
        title = dialog->windowTitle();
        // File/Exit while the dialog is open.
        app.mainWindow()->exitForGood();
    });
    EXPECT_EQ(app.exec(), 0);

    EXPECT_EQ(owner.data(), app.mainWindow());
    EXPECT_EQ(title, QStringLiteral("Initialize Ticket"));
    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
}

} // namespace
