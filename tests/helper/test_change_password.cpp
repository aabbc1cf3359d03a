// SPDX-License-Identifier: GPL-2.0-or-later
// The change-password dialog against the test KDC's password service: a change, the checks before it,
// and the KDC's refusals.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "helper/ChangePasswordDialog.h"
#include "helper/CredentialRequests.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QLineEdit>

using namespace tavro::test;
using tavro::helper::ChangePasswordDialog;

namespace {

// Drives the change-password dialog from the exported entry down to the password service of the
// shared test KDC. Each test makes a principal of its own and registers a handler with whenShown
// before it calls the entry, because that call blocks until the dialog closes. The handler types
// and clicks inside the dialog's event loop; afterwards the test compares the return value and the
// recorded message boxes, and in the end asks the KDC which password counts.
class ChangePasswordTest : public testing::Test
{
protected:
    void SetUp() override { widgetApplication(); }
    void TearDown() override
    {
        // Requests run on threads of their own. Waiting here, up to a minute, lets them end while
        // the fixture's Kerberos environment still exists, since members are destroyed only after
        // TearDown.
        EXPECT_TRUE(waitFor([] { return tavro::helper::backgroundRequestsRunning() == 0; }, 60000));
    }

    KinitDialogInfo request(const QString& user)
    {
        return dialogRequest(KINIT_DIALOG_CHANGE_PASSWORD, QStringLiteral("Change Password"), user, m_kdc.realm);
    }

    // Only types; the caller clicks, so a test can choose between OK and Cancel and check the
    // state in between.
    static void fill(ChangePasswordDialog* dialog, const QString& old, const QString& fresh, const QString& again)
    {
        child<QLineEdit>(dialog, "oldPasswordEdit")->setText(old);
        child<QLineEdit>(dialog, "newPasswordEdit")->setText(fresh);
        child<QLineEdit>(dialog, "confirmPasswordEdit")->setText(again);
    }

    // Asks for a ticket with the password and reports whether that worked. The ticket goes to the
    // cache of a second environment made for this call, not to the one named by the fixture's.
    bool passwordWorks(const QString& name, const QString& password) const
    {
        KerberosEnvironment other(m_kdc);
        return m_kdc.kinit(name, password, other.cacheName());
    }

    QString principal(const QString& name) const { return name + QLatin1Char('@') + m_kdc.realm; }

    // Must stay above m_krb5, which is built from it: members are initialized in the order of
    // their declaration.
    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    // Collects the message boxes. Handlers poll it to learn that an answer has come, and tests
    // compare the whole list, so an extra box fails them as well.
    tavro::RecordingMessageBoxes m_boxes;
};

TEST_F(ChangePasswordTest, ChangesThePasswordAndShowsTheServiceAnswer)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("chpw"));
    const QString old = m_kdc.addPrincipal(name);
    // The last two checks depend on this wait: if the principal were created and changed within
    // one second, the KDC might go on accepting the old password.
    waitForTheNextSecond();
    const QString fresh = QStringLiteral("Changed-") + old;
    KinitDialogInfo info = request(name);
    whenShown<ChangePasswordDialog>([&](ChangePasswordDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Change Password"));
        EXPECT_EQ(child<QLineEdit>(dialog, "userNameEdit")->text(), name);
        EXPECT_EQ(child<QComboBox>(dialog, "realmComboBox")->currentText(), m_kdc.realm);
        fill(dialog, old, fresh, fresh);
        // The click starts the request and returns before its answer, so the checks that follow
        // see the dialog in the middle of the change.
        clickButton(dialog, QDialogButtonBox::Ok);
        // A change under way cannot be cancelled.
        EXPECT_TRUE(dialog->busy());
        EXPECT_FALSE(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->isEnabled());
    });
    // Returns once the dialog has closed: 1 for a changed password, 0 in the tests that cancel.
    // The handler may capture locals by reference because it runs during this call.
    EXPECT_EQ(Tavro_changepwd_dlg_ex(nullptr, &info), 1);
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("Your password has been changed.\nSuccess")});
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    EXPECT_TRUE(passwordWorks(name, fresh));
    // Both directions count: the new password alone working would not show that the old one was
    // replaced.
    EXPECT_FALSE(passwordWorks(name, old));
}

// The password never changes here, so there is no need to wait for the next second after creating
// the principal.
TEST_F(ChangePasswordTest, MismatchIsCaughtBeforeTheKdc)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("mismatch"));
    const QString old = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name);
    whenShown<ChangePasswordDialog>([&](ChangePasswordDialog* dialog) {
        fill(dialog, old, QStringLiteral("one-new-password"), QStringLiteral("another-new-password"));
        clickButton(dialog, QDialogButtonBox::Ok);
        // The comparison happens within the click itself, so the dialog is idle at once and
        // nothing has to be waited for.
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(child<QLineEdit>(dialog, "newPasswordEdit")->text().isEmpty());
        EXPECT_TRUE(child<QLineEdit>(dialog, "confirmPasswordEdit")->text().isEmpty());
        // Only the two new fields are emptied; the old password was not at fault and need not be
        // typed again.
        EXPECT_EQ(child<QLineEdit>(dialog, "oldPasswordEdit")->text(), old);
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_changepwd_dlg_ex(nullptr, &info), 0);
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral("The new passwords do not match. Please type the new password twice.")});
    EXPECT_TRUE(passwordWorks(name, old));
}

TEST_F(ChangePasswordTest, WrongOldPasswordKeepsTheDialog)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("chpwold"));
    const QString old = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name);
    whenShown<ChangePasswordDialog>([&](ChangePasswordDialog* dialog) {
        fill(dialog, QStringLiteral("not-the-password"), QStringLiteral("new-password-1"),
             QStringLiteral("new-password-1"));
        clickButton(dialog, QDialogButtonBox::Ok);
        // The refusal comes from a background request, so the event loop has to run until its
        // message box is recorded. Checking right after the click would find the dialog still
        // busy.
        EXPECT_TRUE(waitFor([&] { return !m_boxes.texts().isEmpty(); }));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->busy());
        // Here the old password is the rejected one, so its field is cleared, unlike after a
        // mismatch.
        EXPECT_TRUE(child<QLineEdit>(dialog, "oldPasswordEdit")->text().isEmpty());
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_changepwd_dlg_ex(nullptr, &info), 0);
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("Could not change the password of %1: Password incorrect "
                                                          "(Decrypt integrity check failed)")
                                               .arg(principal(name))});
    EXPECT_TRUE(passwordWorks(name, old));
}

TEST_F(ChangePasswordTest, PolicyRefusalIsTheServicesWords)
{
    // The KDC's database is shared between tests, so the policy needs a unique name just as the
    // principal does.
    const QString policy = TestKdc::uniquePrincipalName(QStringLiteral("longpw"));
    m_kdc.kadminLocal(QStringLiteral("addpol -minlength 20 ") + policy);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("policy"));
    const QString old = m_kdc.addPrincipal(name, {QStringLiteral("-policy"), policy});
    KinitDialogInfo info = request(name);
    whenShown<ChangePasswordDialog>([&](ChangePasswordDialog* dialog) {
        // Six characters against a minimum of 20. Both entries match, so the dialog's own check
        // lets them through and the refusal has to come from the service.
        fill(dialog, old, QStringLiteral("short1"), QStringLiteral("short1"));
        clickButton(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(waitFor([&] { return !m_boxes.texts().isEmpty(); }));
        EXPECT_TRUE(dialog->isVisible());
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_changepwd_dlg_ex(nullptr, &info), 0);
    // The dialog supplies the first part with the full principal name; the reason and the advice
    // with the number 20 follow from the policy set above.
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral("The password of %1 was not changed: Password change rejected: New password "
                                         "is too short.\nPlease choose a password which is at least 20 characters "
                                         "long.")
                              .arg(principal(name))});
    EXPECT_TRUE(passwordWorks(name, old));
}

TEST_F(ChangePasswordTest, BoundEntryForwards)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("chpwbound"));
    const QString old = m_kdc.addPrincipal(name);
    waitForTheNextSecond();
    KinitDialogInfo info = request(name);
    // The handler does not close the dialog: a successful change does that, or the call below
    // would not return.
    whenShown<ChangePasswordDialog>([&](ChangePasswordDialog* dialog) {
        fill(dialog, old, old + QStringLiteral("-2"), old + QStringLiteral("-2"));
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    // The entry without the _ex suffix takes the same record and must give the same result,
    // including a real change at the KDC.
    EXPECT_EQ(Tavro_changepwd_dlg(nullptr, &info), 1);
    EXPECT_TRUE(passwordWorks(name, old + QStringLiteral("-2")));
}

} // namespace
