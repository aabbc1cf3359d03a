// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos properties sheet as a whole: its pages for each set of libraries, its life flag, and the
// configuration it starts from.
#include "krb5config/CKrbProperties.h"

#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb5config/CKrbConfigOptions.h"
#include "krb5config/CKrbRealmHostMaintenance.h"
#include "krb5config/KrbConfigState.h"
#include "platform/CTavroPropertyPage.h"
#include "tests/support/SheetTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>

using namespace tavro::test;

namespace {

// Exercises a complete Kerberos properties sheet against a krb5.conf written for each test. A test
// writes the file first, then builds the sheet, shows it, waits until the page it needs has
// started, and ends through OK or Cancel where the outcome of closing matters. The checks compare
// the whole file byte for byte and, for the saving tests, expect no message box. The sheet also
// keeps a global open counter, which has to be back at zero once the sheet is destroyed.
class KrbPropertiesSheet : public SheetTest
{
protected:
    static QStringList captions(const CKrbProperties& sheet)
    {
        QStringList texts;
        for (const CTavroPropertyPage* page : sheet.pages())
            texts << page->caption();
        return texts;
    }
};

TEST_F(KrbPropertiesSheet, IsOpenWhileItExists)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n");
    EXPECT_EQ(krbPropertiesOpen.load(), 0);
    {
        // The inner block ends the sheet's life before the last check, so the counter goes 0, 1, 0
        // without the sheet ever being shown.
        CKrbProperties sheet(QStringLiteral("Kerberos Properties"));
        EXPECT_EQ(krbPropertiesOpen.load(), 1);
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Kerberos Properties"));
        EXPECT_EQ(krbConPath, path(QStringLiteral("KRB.CON")));
        EXPECT_EQ(krbRealmConPath, path(QStringLiteral("KRBREALM.CON")));
    }
    EXPECT_EQ(krbPropertiesOpen.load(), 0);
}

// The program may have read krb5.conf long before; the sheet shows, and saves over, the file as it is now.
TEST_F(KrbPropertiesSheet, StartsFromTheFileAsItIsNow)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\n");
    // Loads the profile while the file has only A.EXAMPLE, so a sheet that reused this handle's
    // contents would list one realm instead of two.
    ASSERT_EQ(OpenProfileHandle(), 0);
    const QByteArray changed =
        "[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\nB.EXAMPLE = {\n kdc = b\n}\n";
    writeKrb5Conf(changed);

    CKrbProperties sheet(QStringLiteral("Kerberos Properties"));
    sheet.show();
    CKrbConfigOptions* page = sheet.defaultRealmPage();
    // A page starts only once the event loop runs after show(), so its fields are not read before
    // this.
    ASSERT_TRUE(waitUntil([&] { return page->hasStarted(); }));
    EXPECT_EQ(page->realmBox()->count(), 2);
    const int b = page->realmBox()->findText(QStringLiteral("B.EXAMPLE"));
    // findText() gives -1 for a missing entry; stopping here keeps that from being used as an
    // index.
    ASSERT_GE(b, 0);
    page->realmBox()->setCurrentIndex(b);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it itself.
    Q_EMIT page->realmBox()->activated(b);
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("b"));
    sheet.okButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    // Built from the second version of the file: only the default realm may differ, and the
    // B.EXAMPLE section must survive the save.
    QByteArray expected = changed;
    expected.replace("default_realm = A.EXAMPLE", "default_realm = B.EXAMPLE");
    EXPECT_EQ(krb5Conf(), expected);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Someone else changes krb5.conf while the sheet is open; OK without changes of ours closes the sheet and keeps
// their file.
TEST_F(KrbPropertiesSheet, OkWithoutChangesKeepsAFileChangedMeanwhile)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\n");
    CKrbProperties sheet(QStringLiteral("Kerberos Properties"));
    sheet.show();
    // Visits each page so that OK meets pages that have all started, not just the first one shown.
    for (CTavroPropertyPage* page : sheet.pages()) {
        sheet.setActivePage(page);
        ASSERT_TRUE(waitUntil([&] { return page->hasStarted(); }));
    }
    // Differs from the first version only in the kdc value, a to b, so both files have the same
    // length.
    const QByteArray theirs = "[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = b\n}\n";
    writeKrb5Conf(theirs);
    sheet.okButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(krb5Conf(), theirs);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

/// Counts the times a window was blocked by a modal one.
class BlockedCounter : public QObject
{
public:
    int count = 0;
    // Only counts: the base class returns false, so the watched window still receives the event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The sheet holds its main window, not the whole program: the help window it opens can be read and scrolled.
TEST_F(KrbPropertiesSheet, OtherWindowsStayUsableWhileItIsOpen)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n");
    QMainWindow mainWindow;
    QWidget elsewhere;
    BlockedCounter mainBlocked;
    BlockedCounter elsewhereBlocked;
    mainWindow.installEventFilter(&mainBlocked);
    elsewhere.installEventFilter(&elsewhereBlocked);
    mainWindow.show();
    elsewhere.show();
    ASSERT_TRUE(waitUntil([&] { return mainWindow.isVisible() && elsewhere.isVisible(); }));

    // Declared after its parent, so the sheet is destroyed first and the main window does not try
    // to delete it.
    CKrbProperties sheet(QStringLiteral("Kerberos Properties"), &mainWindow);
    // Has to be set up before exec(), which does not return until the sheet is closed.
    whenModal<CKrbProperties>([&](CKrbProperties* shown) { shown->cancelButton()->click(); });
    sheet.exec();
    EXPECT_EQ(mainBlocked.count, 1);
    EXPECT_EQ(elsewhereBlocked.count, 0);
}

TEST_F(KrbPropertiesSheet, AClickBelowTheRealmsKeepsTheChosenRealm)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\n");
    CKrbProperties sheet(QStringLiteral("Kerberos Properties"));
    CKrbRealmHostMaintenance* page = nullptr;
    for (CTavroPropertyPage* candidate : sheet.pages()) {
        if (auto* realms = qobject_cast<CKrbRealmHostMaintenance*>(candidate))
            page = realms;
    }
    ASSERT_NE(page, nullptr);
    sheet.show();
    sheet.setActivePage(page);
    // Waits for the KDC list as well, so the count of 1 checked after the click is known to have
    // been there before it.
    ASSERT_TRUE(waitUntil([&] { return page->hasStarted() && page->kdcList()->count() == 1; }));
    QListWidget* realms = page->realmList();
    // Aims 5 pixels above the bottom edge: in a viewport 200 high that is y = 195, well below the
    // single realm's row.
    QTest::mouseClick(realms->viewport(), Qt::LeftButton, {}, QPoint(5, realms->viewport()->height() - 5));
    EXPECT_EQ(realms->selectedItems().size(), 1);
    EXPECT_EQ(page->kdcList()->count(), 1);
}

} // namespace
