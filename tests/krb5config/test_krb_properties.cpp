// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos properties sheet as a whole: its pages for each set of libraries, its life flag, and the
// configuration it starts from.
#include "krb5config/CKrbProperties.h"

#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb5config/CKrbConfigOptions.h"
#include "krb5config/KrbConfigState.h"
#include "platform/CTavroPropertyPage.h"
#include "tests/support/SheetTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace tavro::test;

namespace {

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
    ASSERT_EQ(OpenProfileHandle(), 0);
    const QByteArray changed =
        "[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\nB.EXAMPLE = {\n kdc = b\n}\n";
    writeKrb5Conf(changed);

    CKrbProperties sheet(QStringLiteral("Kerberos Properties"));
    sheet.show();
    CKrbConfigOptions* page = sheet.defaultRealmPage();
    ASSERT_TRUE(waitUntil([&] { return page->hasStarted(); }));
    EXPECT_EQ(page->realmBox()->count(), 2);
    const int b = page->realmBox()->findText(QStringLiteral("B.EXAMPLE"));
    ASSERT_GE(b, 0);
    page->realmBox()->setCurrentIndex(b);
    Q_EMIT page->realmBox()->activated(b);
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("b"));
    sheet.okButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    QByteArray expected = changed;
    expected.replace("default_realm = A.EXAMPLE", "default_realm = B.EXAMPLE");
    EXPECT_EQ(krb5Conf(), expected);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
