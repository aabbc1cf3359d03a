// SPDX-License-Identifier: GPL-2.0-or-later
// The get-tickets dialog, driven in-process against the test KDC: what it shows, what it asks the KDC for,
// how it fails and stays, its further prompts, and calls from worker threads.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "helper/CredentialRequests.h"
#include "helper/KinitDialog.h"
#include "helper/PromptDialog.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tavro::test;
using tavro::helper::KinitDialog;
using tavro::helper::PromptDialog;

namespace {

// Joins the folder named by TAVRO_TEST_DATA with the file name. With the variable unset the prefix
// is empty and the path starts at the root folder, so the data file would not be found.
QString dataFile(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("TAVRO_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

// The tests share one pattern: hand whenShown a callback that plays the user, then make the call
// that blocks until the dialog closes. The callback has to be in place first, because nothing
// after the call runs while the dialog is open.
class KinitDialogTest : public testing::Test
{
protected:
    // Qt needs the application object before the first widget is made. The defaults are
    // process-wide state that an accepted dialog may write to, so they are reset both before and
    // after a test.
    void SetUp() override
    {
        widgetApplication();
        Tavro_reset_defaults();
    }
    // Runs before the fixture's members are destroyed, so the Kerberos environment still stands
    // while a leftover request ends. The check is an EXPECT, so the defaults are reset even when
    // the wait times out.
    void TearDown() override
    {
        // A request given up on may still be waiting for its KDC; let it end before the next test.
        EXPECT_TRUE(waitFor([] { return tavro::helper::backgroundRequestsRunning() == 0; }, 60000));
        Tavro_reset_defaults();
    }

    KinitDialogInfo request(const QString& user, const QString& realm)
    {
        return dialogRequest(KINIT_DIALOG_GET_TICKETS, QStringLiteral("Initialize Ticket"), user, realm);
    }

    /// Types the password and presses OK once the dialog shows.
    void answerWithPassword(const QString& password)
    {
        // The password is captured by value because the callback runs after this method has
        // returned. Callbacks written inside a test may capture by reference, as the blocking call
        // keeps the test's frame alive.
        whenShown<KinitDialog>([password](KinitDialog* dialog) {
            child<QLineEdit>(dialog, "passwordEdit")->setText(password);
            clickButton(dialog, QDialogButtonBox::Ok);
        });
    }

    // One KDC serves all the tests, so a test that adds a principal takes a unique name for it and
    // does not meet the leftovers of another.
    const TestKdc& m_kdc = TestKdc::shared();
    // Built from m_kdc and therefore declared after it: members are initialised in the order of
    // their declaration.
    KerberosEnvironment m_krb5{m_kdc};
    tavro::RecordingMessageBoxes m_boxes;
};

TEST_F(KinitDialogTest, GetsTicketsWithTheChosenOptions)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("dialog"));
    const QString password = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name, m_kdc.realm);
    // Starts as false and is set only inside the callback, so the test also fails if the dialog
    // never showed.
    bool busyAfterOk = false;
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Initialize Ticket"));
        EXPECT_EQ(child<QLineEdit>(dialog, "userNameEdit")->text(), name);
        EXPECT_EQ(child<QComboBox>(dialog, "realmComboBox")->currentText(), m_kdc.realm);
        EXPECT_FALSE(child<QLabel>(dialog, "noteLabel")->isVisible());
        EXPECT_EQ(child<QLineEdit>(dialog, "passwordEdit")->echoMode(), QLineEdit::Password);
        // The dialog counts in minutes and the cache listing in seconds: 60 here is expected as
        // 3600 below, and 1440 as 86400.
        child<QSpinBox>(dialog, "lifetimeSpinBox")->setValue(60);
        child<QSpinBox>(dialog, "renewLifetimeSpinBox")->setValue(1440);
        child<QCheckBox>(dialog, "forwardableCheckBox")->setChecked(true);
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
        // The request is on its way: the fields wait for its answer.
        busyAfterOk = dialog->busy() && !child<QLineEdit>(dialog, "passwordEdit")->isEnabled() &&
                      child<QProgressBar>(dialog, "progressBar")->isVisible();
        // The field is emptied as soon as OK has taken the password, not only once the KDC has
        // answered.
        EXPECT_TRUE(child<QLineEdit>(dialog, "passwordEdit")->text().isEmpty());
    });
    // The result is 1 when tickets were obtained, 0 when the user cancelled and -1 when the call
    // failed without showing a dialog.
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 1);
    EXPECT_TRUE(busyAfterOk);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('\n')).toStdString();

    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_EQ(QString::fromLocal8Bit(listing.info.principal), name + QLatin1Char('@') + m_kdc.realm);
    EXPECT_EQ(listing.info.state, TICKETS_VALID);
    // Some time passes between the issuing of the ticket and this listing, so the lifetimes are
    // compared with a tolerance instead of exactly.
    EXPECT_NEAR(listing.info.lifetime, 3600, kClockSlack);
    EXPECT_NEAR(listing.info.renew_till, 86400, kClockSlack);
    // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
    ASSERT_EQ(listing.details.size(), 1u);
    // Forwardable comes from the check box and renewable from the renewal lifetime set above.
    // Initial marks a ticket issued directly for the user's credentials, not on the strength of an
    // earlier ticket.
    EXPECT_EQ(listing.details[0][1], "Ticket flags: forwardable, renewable, initial, encrypted padata reply");

    // What the user chose becomes the new defaults.
    EXPECT_EQ(Tavro_get_default_lifetime(), 60u);
    EXPECT_EQ(Tavro_get_default_renew_till(), 1440u);
    EXPECT_EQ(Tavro_get_default_forwardable(), 1u);
}

TEST_F(KinitDialogTest, ChosenOptionsStayOutOfTheDefaultsWhenNotPreserved)
{
    ASSERT_EQ(Tavro_set_default_preserve_kinit_settings(0), 0);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("nopreserve"));
    const QString password = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name, m_kdc.realm);
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        child<QSpinBox>(dialog, "lifetimeSpinBox")->setValue(30);
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 1);
    EXPECT_NEAR(listDefaultCache().info.lifetime, 1800, kClockSlack);
    // The ticket got the chosen 30 minutes (1800 seconds), while the default still has its reset
    // value of 600 minutes.
    EXPECT_EQ(Tavro_get_default_lifetime(), 600u);
}

TEST_F(KinitDialogTest, SettingsThatCannotBeSavedAreReportedAndTheTicketsKept)
{
    // A file where the settings folder should be: no user can save there, root neither.
    QTemporaryDir config;
    // With XDG_CONFIG_HOME pointing at the temporary folder, the settings belong in its subfolder
    // of this name. An ordinary file in that place makes creating the folder fail with "Not a
    // directory", which does not depend on permissions.
    QFile blocker(config.filePath(QStringLiteral("Vexa")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv home("XDG_CONFIG_HOME", config.path());

    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("unsaved"));
    const QString password = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name, m_kdc.realm);
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        child<QSpinBox>(dialog, "lifetimeSpinBox")->setValue(45);
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    // Failing to save the settings does not fail the request: the result is still 1 and the
    // tickets stay in the cache. The user gets a warning box, not an error.
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 1);
    EXPECT_EQ(listDefaultCache().info.state, TICKETS_VALID);
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown()[0].text, QStringLiteral("Your ticket settings could not be saved for the next time.\n"
                                                      "Cannot create the folder %1: Not a directory.")
                                           .arg(blocker.fileName()));
    EXPECT_EQ(m_boxes.shown()[0].icon, tavro::MessageIcon::Warning);
    // The chosen 45 must not show up as the default when it could not be stored, so the reset
    // value of 600 is read back.
    EXPECT_EQ(Tavro_get_default_lifetime(), 600u);
}

// One way for the KDC to turn a request down. The name becomes part of the test's name, so it must
// be unique and made of letters and digits; the options go to kadmin when the principal is
// created.
struct Refusal
{
    const char* name;
    QStringList kadminOptions;
    const char* reason; // after "Could not get tickets for <principal>: "
};

class KinitDialogRefusal : public KinitDialogTest, public testing::WithParamInterface<Refusal>
{
};

TEST_P(KinitDialogRefusal, ShowsTheReasonAndStaysForAnotherTry)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("wrong"));
    m_kdc.addPrincipal(name, GetParam().kadminOptions);
    KinitDialogInfo info = request(name, m_kdc.realm);
    bool checked = false;
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        auto* password = child<QLineEdit>(dialog, "passwordEdit");
        password->setText(QStringLiteral("not-the-password"));
        clickButton(dialog, QDialogButtonBox::Ok);
        // Waits inside the callback while the dialog is still open. waitFor keeps events running,
        // so the answer to the request can reach the dialog in the meantime.
        EXPECT_TRUE(waitFor([&] { return !m_boxes.texts().isEmpty(); }));
        const QString principal = name + QLatin1Char('@') + m_kdc.realm;
        // Comparing the whole list also proves that exactly one box appeared.
        EXPECT_EQ(
            m_boxes.texts(),
            QStringList{
                QStringLiteral("Could not get tickets for %1: %2").arg(principal, QLatin1String(GetParam().reason))});
        // value(0) gives a default-made entry when the list is empty. The failed EXPECT above does
        // not stop the test, so plain indexing could go out of range here.
        EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
        EXPECT_EQ(m_boxes.shown().value(0).icon, tavro::MessageIcon::Error);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(password->isEnabled());
        EXPECT_TRUE(password->text().isEmpty());
        checked = true;
        // The dialog stays open after a refusal, so the blocking call below returns only because
        // of this click.
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    EXPECT_TRUE(checked);
    // No cache file exists at all: a refused request must not leave an empty or partial cache
    // behind.
    EXPECT_EQ(listDefaultCache().code, KRB5_FCC_NOFILE);
}

// Without preauthentication the KDC answers anyway and the wrong password shows only when the
// client cannot decrypt the reply; with it, the KDC itself rejects the attempt. A disabled
// principal is refused whatever the password, so the message does not speak of the password
// although that is wrong too.
INSTANTIATE_TEST_SUITE_P(
    KinitDialog, KinitDialogRefusal,
    testing::Values(Refusal{"WrongPassword", {}, "Password incorrect (Decrypt integrity check failed)"},
                    Refusal{"WrongPasswordWithPreauthentication",
                            {QStringLiteral("+requires_preauth")},
                            "Password incorrect (Preauthentication failed)"},
                    Refusal{
                        "DisabledPrincipal", {QStringLiteral("-allow_tix")}, "Client's credentials have been revoked"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(KinitDialogTest, UnknownUserIsNamedInTheMessage)
{
    KinitDialogInfo info = request(QStringLiteral("nobody-at-all"), m_kdc.realm);
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("secret"));
        clickButton(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(waitFor([&] { return !m_boxes.texts().isEmpty(); }));
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    // The text holds %1 twice, and a single arg() call replaces both places with the realm.
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral("Could not get tickets for nobody-at-all@%1: Client 'nobody-at-all@%1' not "
                                         "found in Kerberos database")
                              .arg(m_kdc.realm)});
}

TEST_F(KinitDialogTest, EmptyFieldsAreRefusedBeforeAnyRequest)
{
    KinitDialogInfo info = request(QStringLiteral("someone"), m_kdc.realm);
    // The first OK has a user name but no password, the second a password but no user name, so
    // each click reaches a different check. The recorded boxes do not block, which lets both
    // clicks follow each other in one callback.
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        clickButton(dialog, QDialogButtonBox::Ok);
        child<QLineEdit>(dialog, "userNameEdit")->clear();
        child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("secret"));
        clickButton(dialog, QDialogButtonBox::Ok);
        EXPECT_FALSE(dialog->busy());
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    EXPECT_EQ(m_boxes.texts(), (QStringList{QStringLiteral("Please enter your password."),
                                            QStringLiteral("Please enter your user name.")}));
}

TEST_F(KinitDialogTest, FromAWorkerThreadTheDialogRunsOnTheWindowThread)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("worker"));
    const QString password = m_kdc.addPrincipal(name);
    KinitDialogInfo info = request(name, m_kdc.realm);
    QThread* dialogThread = nullptr;
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        dialogThread = dialog->thread();
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    // -2 lies outside the results 1, 0 and -1, so it can stand for "not returned yet". It is
    // atomic because the worker writes it while this thread polls it.
    std::atomic<int> result{-2};
    std::thread worker([&] { result = Tavro_kinit_dlg_ex(nullptr, &info); });
    // This thread has to run events here, since the dialog lives on it. Joining the worker
    // straight away would block both threads: the worker waiting for the dialog, the dialog for
    // its events.
    EXPECT_TRUE(waitFor([&] { return result != -2; }));
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialogThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(listDefaultCache().info.state, TICKETS_VALID);
}

TEST_F(KinitDialogTest, ExpiredPasswordIsChangedThroughTheFurtherPrompt)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("expired"));
    const QString password = m_kdc.addPrincipal(name, {QStringLiteral("-pwexpire"), QStringLiteral("yesterday")});
    waitForTheNextSecond();
    const QString fresh = QStringLiteral("Fresh-") + password;
    KinitDialogInfo info = request(name, m_kdc.realm);
    // Both callbacks are registered before the blocking call: the first answers the ticket dialog,
    // the second the prompt that opens while the request is still running.
    answerWithPassword(password);
    QString banner;
    whenShown<PromptDialog>([&](PromptDialog* prompt) {
        banner = child<QLabel>(prompt, "bannerLabel")->text();
        // An ASSERT in a lambda leaves only the lambda. It keeps the loop from reaching for fields
        // that do not exist.
        ASSERT_EQ(prompt->fieldCount(), 2);
        // The new password and its repetition must be the same, or the change would be refused.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(prompt->field(i)->echoMode(), QLineEdit::Password);
            prompt->field(i)->setText(fresh);
        }
        clickButton(prompt, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 1);
    EXPECT_EQ(banner, QStringLiteral("Password expired.  You must change it now."));
    EXPECT_EQ(listDefaultCache().info.state, TICKETS_VALID);
    // Getting tickets once more with the new password, into a cache of their own, proves that the
    // KDC has stored the change. The default cache checked above could not show that.
    KerberosEnvironment other(m_kdc);
    EXPECT_TRUE(m_kdc.kinit(name, fresh, other.cacheName()));
}

TEST_F(KinitDialogTest, DecliningTheFurtherPromptKeepsTheDialog)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("decline"));
    const QString password = m_kdc.addPrincipal(name, {QStringLiteral("-pwexpire"), QStringLiteral("yesterday")});
    KinitDialogInfo info = request(name, m_kdc.realm);
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        bool prompted = false;
        // Registered from within the outer callback, which then stays in waitFor below. That keeps
        // the captured prompted flag alive while the prompt is shown and declined.
        whenShown<PromptDialog>([&](PromptDialog* prompt) {
            prompted = true;
            clickButton(prompt, QDialogButtonBox::Cancel);
        });
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
        // Both conditions are needed: an idle dialog alone could also mean that the request had
        // failed without ever prompting.
        EXPECT_TRUE(waitFor([&] { return prompted && !dialog->busy(); }));
        EXPECT_TRUE(dialog->isVisible());
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    // Declining is the user's own choice, so it is not reported as an error.
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(listDefaultCache().code, KRB5_FCC_NOFILE);
}

TEST_F(KinitDialogTest, FurtherPromptRepliesAreCStrings)
{
    // The library compares a new password with its repetition as C strings: the replies end with a NUL
    // even in buffers that held something longer before.
    char first[64], second[64];
    // Filling the buffers with non-zero bytes makes a missing NUL visible: the five letters of the
    // reply would otherwise run on into the x or y bytes behind them.
    std::memset(first, 'x', sizeof first);
    std::memset(second, 'y', sizeof second);
    // On the way in the length is the room in the buffer, 64 bytes. On return it is the length of
    // the reply without its NUL, so 5 for "fresh".
    krb5_data replies[2] = {{KV5M_DATA, sizeof first, first}, {KV5M_DATA, sizeof second, second}};
    // The 1 asks for hidden input. The casts are there because the library's struct takes a plain
    // char pointer for the prompt text.
    krb5_prompt prompts[2] = {{const_cast<char*>("Enter new password"), 1, &replies[0]},
                              {const_cast<char*>("Enter it again"), 1, &replies[1]}};
    whenShown<PromptDialog>([](PromptDialog* prompt) {
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Password change"));
        prompt->field(0)->setText(QStringLiteral("fresh"));
        prompt->field(1)->setText(QStringLiteral("fresh"));
        clickButton(prompt, QDialogButtonBox::Ok);
    });
    tavro::helper::DialogPrompter prompter(nullptr, std::make_shared<tavro::helper::RequestControl>());
    std::atomic<int> result{-2};
    // The prompter is called from a worker, as during a request, while this thread runs the events
    // its dialog needs. The buffers and the prompter live on this stack, so the worker is joined
    // before they are looked at.
    std::thread worker([&] { result = prompter.prompt(nullptr, "Password change", nullptr, 2, prompts); });
    EXPECT_TRUE(waitFor([&] { return result != -2; }));
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(replies[0].length, 5u);
    EXPECT_STREQ(first, "fresh");
    EXPECT_STREQ(second, "fresh");
}

TEST_F(KinitDialogTest, CancelWhileTheKdcKeepsSilent)
{
    SilentKdc silent;
    // Replaces the fixture's configuration for this test only, so the request goes to a KDC that
    // never answers.
    ScopedEnv config("KRB5_CONFIG", silent.krb5Config());
    KinitDialogInfo info = request(QStringLiteral("someone"), silent.realm());
    bool responsive = false;
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("secret"));
        clickButton(dialog, QDialogButtonBox::Ok);
        // The window thread goes on with its events while the request waits for the KDC.
        bool ticked = false;
        // The timer can fire only if the window thread gets back to its events. A request made on
        // that thread would hold it up, and ticked would stay false.
        QTimer::singleShot(100, dialog, [&] { ticked = true; });
        EXPECT_TRUE(waitFor([&] { return ticked; }, 5000));
        // Taken before Cancel, and together with busy(): a tick after the request had already
        // ended would prove nothing.
        responsive = ticked && dialog->busy();
        // Cancel closes the dialog without an answer from the KDC. The abandoned request may go on
        // in the background, which is what TearDown waits for.
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    EXPECT_TRUE(responsive);
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_EQ(listDefaultCache().code, KRB5_FCC_NOFILE);
}

TEST_F(KinitDialogTest, PrefillNoteAndTheEnvironmentsLocks)
{
    // Values from the environment fill their fields and lock them. The stored defaults set below
    // only fill theirs, so the user can still change the 2000 minutes and the proxiable box.
    ScopedEnv lifetime("LIFETIME", QStringLiteral("45"));
    ScopedEnv forwardable("FORWARDABLE", QStringLiteral("0"));
    ASSERT_EQ(Tavro_set_default_renew_till(2000), 0);
    ASSERT_EQ(Tavro_set_default_proxiable(1), 0);
    // With user and realm left empty, the dialog falls back to the login name of the current
    // account and the default realm of the Kerberos configuration.
    KinitDialogInfo info = dialogRequest(KINIT_DIALOG_GET_TICKETS, QStringLiteral("Tickets for the backup"), {}, {},
                                         QStringLiteral("The backup job needs tickets."));
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tickets for the backup"));
        EXPECT_EQ(child<QLineEdit>(dialog, "userNameEdit")->text(),
                  QString::fromLocal8Bit(getpwuid(getuid())->pw_name));
        // What the dialog asked for: the window itself becomes active (and the field focused) when the
        // window system gets to it, which the headless platform does in its own time.
        EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>(dialog, "userNameEdit"));
        auto* realm = child<QComboBox>(dialog, "realmComboBox");
        EXPECT_EQ(realm->currentText(), m_kdc.realm);
        auto* note = child<QLabel>(dialog, "noteLabel");
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), QStringLiteral("The backup job needs tickets."));

        auto* life = child<QSpinBox>(dialog, "lifetimeSpinBox");
        EXPECT_EQ(life->value(), 45);
        EXPECT_FALSE(life->isEnabled());
        auto* forward = child<QCheckBox>(dialog, "forwardableCheckBox");
        EXPECT_FALSE(forward->isChecked());
        EXPECT_FALSE(forward->isEnabled());
        EXPECT_TRUE(child<QCheckBox>(dialog, "proxiableCheckBox")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, "proxiableCheckBox")->isEnabled());
        auto* renew = child<QSpinBox>(dialog, "renewLifetimeSpinBox");
        EXPECT_EQ(renew->value(), 2000);
        EXPECT_TRUE(renew->isEnabled());
        child<QCheckBox>(dialog, "renewableCheckBox")->setChecked(false);
        EXPECT_FALSE(renew->isEnabled());

        // The realm is upper-cased as it is typed.
        realm->lineEdit()->clear();
        // Sent as key events, so the text takes the same way through the field as a user's typing.
        // The field is cleared first because it came prefilled with the default realm.
        QTest::keyClicks(realm->lineEdit(), QStringLiteral("other.test"));
        EXPECT_EQ(realm->currentText(), QStringLiteral("OTHER.TEST"));
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
}

TEST_F(KinitDialogTest, StoredDefaultsOnlyWhenAskedAndWithinTheirRanges)
{
    ASSERT_EQ(Tavro_set_default_life_max(100), 0);
    ASSERT_EQ(Tavro_set_default_lifetime(500), 0);
    // With the stored defaults applied, the maximum is 100 and the stored 500 is cut down to it.
    // Without them the dialog shows its own 600 with a maximum of 1440, untouched by either
    // setting.
    for (int applyDefaults : {1, 0}) {
        KinitDialogInfo info = request(QStringLiteral("someone"), m_kdc.realm);
        info.apply_defaults = applyDefaults;
        int shown = -1, maximum = -1;
        whenShown<KinitDialog>([&](KinitDialog* dialog) {
            shown = child<QSpinBox>(dialog, "lifetimeSpinBox")->value();
            maximum = child<QSpinBox>(dialog, "lifetimeSpinBox")->maximum();
            clickButton(dialog, QDialogButtonBox::Cancel);
        });
        EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
        // The flag is added to the failure message to tell which of the two passes went wrong.
        EXPECT_EQ(shown, applyDefaults ? 100 : 600) << applyDefaults;
        EXPECT_EQ(maximum, applyDefaults ? 100 : 1440) << applyDefaults;
    }
}

// A configuration file the library cannot use, with the reason expected in the message. A %1 in
// the reason stands for the full path, which is known only at run time.
struct BadConfiguration
{
    const char* name;
    const char* file;
    const char* problem;
};

class KinitDialogConfiguration : public KinitDialogTest, public testing::WithParamInterface<BadConfiguration>
{
};

TEST_P(KinitDialogConfiguration, UnusableConfigurationFailsBeforeTheDialog)
{
    const QString path = dataFile(GetParam().file);
    ScopedEnv config("KRB5_CONFIG", path);
    KinitDialogInfo info = request(QStringLiteral("someone"), QStringLiteral("EXAMPLE.TEST"));
    bool shown = false;
    // Expected never to run. Should the dialog open after all, rejecting it lets the call return
    // and the test fail instead of hanging.
    whenShown<KinitDialog>([&](KinitDialog* dialog) {
        shown = true;
        dialog->reject();
    });
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), -1);
    EXPECT_FALSE(shown);
    QString problem = QString::fromLatin1(GetParam().problem);
    // arg() prints a warning when the text has no placeholder, so it is called only for the
    // reasons that name the path.
    if (problem.contains(QStringLiteral("%1")))
        problem = problem.arg(path);
    // Compared before the password change call below, so the list holds only what the ticket call
    // reported.
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("The Kerberos configuration cannot be read: ") + problem});
    EXPECT_EQ(Tavro_changepwd_dlg_ex(nullptr, &info), -1);
}

INSTANTIATE_TEST_SUITE_P(
    KinitDialog, KinitDialogConfiguration,
    testing::Values(BadConfiguration{"Malformed", "krb5-broken.conf", "Improper format of Kerberos configuration file"},
                    BadConfiguration{"Missing", "no-such-krb5.conf", "%1 does not exist"}),
    [](const testing::TestParamInfo<BadConfiguration>& param) { return std::string(param.param.name); });

TEST_F(KinitDialogTest, RecordsTooShortAreRefused)
{
    KinitDialogInfo info = request(QStringLiteral("someone"), m_kdc.realm);
    // The caller states the size of its record in this field. 16 bytes are too few, and the call
    // must refuse such a record; a missing record is refused with the same -1. No callback is
    // registered, as no dialog may open.
    info.size = 16;
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), -1);
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, nullptr), -1);
    EXPECT_EQ(Tavro_changepwd_dlg(nullptr, nullptr), -1);
}

} // namespace
