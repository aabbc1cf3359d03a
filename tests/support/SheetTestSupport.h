// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the configuration pages share: the widget application with the real libraries bound, a
// Kerberos 5 configuration and the Kerberos 4 files of the test's own, the message-box sink, and a way to answer
// a modal dialog that a button opens.
#pragma once

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "krb5config/KrbConfigState.h"
#include "platform/MessageBox.h"
#include "tests/kdc/ScopedEnv.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PrintQString.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace tavro::test {

/// The process's widget application, made on first use on the thread that runs the tests.
inline QApplication* sheetApplication()
{
    static int argc = 1;
    static char name[] = "tavro-sheet-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

/// Waits, running the event loop, until `done` holds. No time limit: CTest's ends a test that hangs.
inline bool waitUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, std::numeric_limits<int>::max());
}

/**
 * Calls `handler` with the next modal dialog of type T once it is on screen, from the event loop that the
 * dialog's own exec() runs. Set it up before the click that opens the dialog.
 */
template <typename T = QDialog> void whenModal(std::function<void(T*)> handler)
{
    auto* timer = new QTimer(sheetApplication());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        handler(dialog);
    });
    timer->start();
}

/// A child widget by object name; fails the test when it is missing.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

/**
 * A fixture for the pages: every library bound as at start-up, KRB5_CONFIG naming `krb5.conf` in a folder of
 * the test's own and KRB4_CONFIG that folder (so KRB.CON and KRBREALM.CON are there too), message boxes recorded,
 * and the sheet's shared state and profileHandle reset after each test.
 */
class SheetTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sheetApplication();
        ASSERT_EQ(BindStartupLibraries(LibraryFiles::installed(), QString(), nullptr), 1);
    }
    static void TearDownTestSuite() { FreeStartupLibraries(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_krb5Env = std::make_unique<ScopedEnv>("KRB5_CONFIG", krb5ConfPath());
        m_krb4Env = std::make_unique<ScopedEnv>("KRB4_CONFIG", m_dir.path());
        krbConPath = path("KRB.CON");
        krbRealmConPath = path("KRBREALM.CON");
        m_savedKrb4 = hKrb4Lib;
        m_savedKrb5 = hKrb5Lib;
    }

    void TearDown() override
    {
        CloseProfileHandle();
        hKrb4Lib = m_savedKrb4;
        hKrb5Lib = m_savedKrb5;
        krbConPath.clear();
        krbRealmConPath.clear();
        currentDefaultRealm.clear();
        kdcHostText.clear();
        realmsUnreadable = 0;
        duplicateRealms = 0;
    }

    /// As on a machine with only the Kerberos 4 library (or only Kerberos 5); put back after the test.
    void onlyKerberos4() { hKrb5Lib = nullptr; }
    void onlyKerberos5() { hKrb4Lib = nullptr; }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString krb5ConfPath() const { return m_dir.filePath(QStringLiteral("krb5.conf")); }

    void writeKrb5Conf(const QByteArray& text) { writeBytes(krb5ConfPath(), text); }
    QByteArray krb5Conf() const { return readBytes(krb5ConfPath()); }

    RecordingMessageBoxes m_boxes;
    QTemporaryDir m_dir;

private:
    std::unique_ptr<ScopedEnv> m_krb5Env;
    std::unique_ptr<ScopedEnv> m_krb4Env;
    void* m_savedKrb4 = nullptr;
    void* m_savedKrb5 = nullptr;
};

} // namespace tavro::test
