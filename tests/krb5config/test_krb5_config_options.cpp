// SPDX-License-Identifier: GPL-2.0-or-later
// The ticket options page of the Kerberos Five properties sheet over the helper library's stored defaults, and
// the rule that No Addresses goes off only where the Kerberos configuration allows it.
#include "krb5config/CKrb5ConfigOptions.h"
#include "krb5config/CKrb5Properties.h"

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "tests/support/SheetTestSupport.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>

using namespace tavro::test;

namespace {

const QString kNoAddressesMessage = QStringLiteral("The No Addresses setting cannot be disabled unless the setting\n"
                                                   "    noaddresses=false\n"
                                                   "is added to the [libdefaults] section of the KRB5.INI file.");

// The fixture opens the sheet on its ticket options page, with the helper library's defaults reset
// before and after each test. The configuration it writes has no noaddresses line, so a test that
// needs one writes its own file.
class OptionsPage : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // A store of the test's own, which the helper library reads too: another run of this test at the same
        // time has its own.
        m_store = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", path(QStringLiteral("config")));
        // Must follow the redirection of the store, or the reset would act on the settings of
        // whoever runs the tests.
        pTavro_reset_defaults();
        // The file location page, which the sheet shows first, looks at the program's context.
        ASSERT_EQ(pkrb5_init_context(&krb5Context), 0);
        writeKrb5Conf("[libdefaults]\n default_realm = A.EXAMPLE\n[realms]\n A.EXAMPLE = {\n  kdc = 127.0.0.1\n }\n");
    }

    void TearDown() override
    {
        // The sheet goes while the context and the redirected store still exist. The store's
        // redirection itself lasts until the fixture is destroyed, so the reset below still acts
        // on the test's own store.
        m_sheet.reset();
        pTavro_reset_defaults();
        if (krb5Context)
            pkrb5_free_context(krb5Context);
        // The pointer lives outside the fixture. Left set, it would hand the next test a freed
        // context.
        krb5Context = nullptr;
        SheetTest::TearDown();
    }

    CKrb5ConfigOptions* openPage()
    {
        m_sheet = std::make_unique<CKrb5Properties>();
        m_sheet->show();
        CKrb5ConfigOptions* page = m_sheet->optionsPage();
        m_sheet->setActivePage(page);
        // The page may not have started by the time the sheet is shown, and its boxes are worth
        // reading only afterwards.
        EXPECT_TRUE(waitUntil([&] { return page->hasStarted(); }));
        return page;
    }

    // Presses OK; true when the sheet closed. A refused change leaves the sheet on screen, and so
    // gives false.
    bool ok()
    {
        m_sheet->okButton()->click();
        return !m_sheet->isVisible();
    }

    std::unique_ptr<CKrb5Properties> m_sheet;
    std::unique_ptr<ScopedEnv> m_store;
};

TEST_F(OptionsPage, ShowsAndStoresTheHelperLibrarysDefaults)
{
    // Stored before the page opens, because the page is expected to show what it finds then. The
    // mix of 0 and 1 rules out a page that simply ticks or clears every box.
    ASSERT_EQ(pTavro_set_default_forwardable(0), 0);
    ASSERT_EQ(pTavro_set_default_proxiable(1), 0);
    ASSERT_EQ(pTavro_set_default_renewable(0), 0);
    ASSERT_EQ(pTavro_set_default_noaddresses(1), 0);
    CKrb5ConfigOptions* page = openPage();
    EXPECT_EQ(page->caption(), QStringLiteral("Configuration Options"));
    EXPECT_FALSE(page->checkBox(CKrb5ConfigOptions::Forwardable)->isChecked());
    EXPECT_TRUE(page->checkBox(CKrb5ConfigOptions::Proxiable)->isChecked());
    EXPECT_FALSE(page->checkBox(CKrb5ConfigOptions::Renewable)->isChecked());
    EXPECT_TRUE(page->checkBox(CKrb5ConfigOptions::NoAddresses)->isChecked());

    page->checkBox(CKrb5ConfigOptions::Forwardable)->click();
    page->checkBox(CKrb5ConfigOptions::Proxiable)->click();
    page->checkBox(CKrb5ConfigOptions::Renewable)->click();
    // Passes although the configuration has no noaddresses line, since No Addresses stays ticked.
    // The three clicked boxes go from 0, 1, 0 to 1, 0, 1.
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pTavro_get_default_forwardable(), 1u);
    EXPECT_EQ(pTavro_get_default_proxiable(), 0u);
    EXPECT_EQ(pTavro_get_default_renewable(), 1u);
    EXPECT_EQ(pTavro_get_default_noaddresses(), 1u);
}

struct NoAddressesCase
{
    const char* line; ///< the [libdefaults] line, or empty for none
    // Whether OK may store No Addresses as off under that line.
    bool allowed;
};

class NoAddressesOff : public OptionsPage, public testing::WithParamInterface<NoAddressesCase>
{
};

TEST_P(NoAddressesOff, OnlyWhereTheConfigurationSaysNoaddressesFalse)
{
    ASSERT_EQ(pTavro_set_default_noaddresses(1), 0);
    // An empty line leaves just a blank one in the section, which is the case of no setting at
    // all.
    writeKrb5Conf(QByteArray("[libdefaults]\n default_realm = A.EXAMPLE\n ") + GetParam().line +
                  "\n[realms]\n A.EXAMPLE = {\n  kdc = 127.0.0.1\n }\n");
    CKrb5ConfigOptions* page = openPage();
    // A click only toggles, so the box has to start ticked for the next line to turn it off.
    ASSERT_TRUE(page->checkBox(CKrb5ConfigOptions::NoAddresses)->isChecked());
    page->checkBox(CKrb5ConfigOptions::NoAddresses)->click();
    if (GetParam().allowed) {
        EXPECT_TRUE(ok());
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(pTavro_get_default_noaddresses(), 0u);
    } else {
        // A refusal leaves the stored default at 1 and the sheet open on this page, where the user
        // can tick the box again.
        EXPECT_FALSE(ok());
        ASSERT_EQ(m_boxes.texts(), QStringList{kNoAddressesMessage});
        EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(pTavro_get_default_noaddresses(), 1u);
        EXPECT_EQ(m_sheet->activePage(), page);
    }
}

// An unrecognised value counts like false: "nonsense" lets the box go off, while "yes" holds it on
// just as "true" does.
INSTANTIATE_TEST_SUITE_P(OptionsPage, NoAddressesOff,
                         testing::Values(NoAddressesCase{"", false}, NoAddressesCase{"noaddresses = true", false},
                                         NoAddressesCase{"noaddresses = yes", false},
                                         NoAddressesCase{"noaddresses = false", true},
                                         NoAddressesCase{"noaddresses = nonsense", true}));

// No Addresses already off in the stored defaults: changing another box asks the configuration again.
TEST_F(OptionsPage, AnotherChangeWhileNoAddressesIsOffIsRefusedToo)
{
    ASSERT_EQ(pTavro_set_default_noaddresses(0), 0);
    ASSERT_EQ(pTavro_set_default_forwardable(0), 0);
    CKrb5ConfigOptions* page = openPage();
    page->checkBox(CKrb5ConfigOptions::Forwardable)->click();
    EXPECT_FALSE(ok());
    EXPECT_EQ(m_boxes.texts(), QStringList{kNoAddressesMessage});
    // The refusal covers the whole page: Forwardable is not stored either, though the message is
    // about another box.
    EXPECT_EQ(pTavro_get_default_forwardable(), 0u);
    // Unchanged boxes need no look at the configuration.
    page->checkBox(CKrb5ConfigOptions::Forwardable)->click();
    // The second click has brought Forwardable back to its stored 0, so nothing differs any more.
    // The first message must be cleared, or it would still be counted below.
    m_boxes.clear();
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(OptionsPage, AConfigurationThatCannotBeReadKeepsNoAddressesOn)
{
    ASSERT_EQ(pTavro_set_default_noaddresses(1), 0);
    CKrb5ConfigOptions* page = openPage();
    // Replaced after the page has opened, so the answer has to come from the file as it is now.
    // The section header lacks its closing bracket, so the noaddresses line below it does not
    // help.
    writeKrb5Conf("[libdefaults\n noaddresses = false\n");
    page->checkBox(CKrb5ConfigOptions::NoAddresses)->click();
    EXPECT_FALSE(ok());
    EXPECT_EQ(m_boxes.texts(), QStringList{kNoAddressesMessage});
}

} // namespace
