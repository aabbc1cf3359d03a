// SPDX-License-Identifier: GPL-2.0-or-later
// The program properties dialog over the real helper library and settings store (both in the test's private
// configuration folder) and the real Kerberos libraries. Where the dialog makes the missing configuration files,
// the Kerberos library's DNS questions stay inside a network namespace of the test's own when it runs as root.
#include "app/TicketSnapshot.h"
#include "platform/AutostartEntry.h"
#include "platform/HelpViewer.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"
#include "settings/CTavroProperties.h"
#include "settings/Settings.h"
#include "tests/support/SheetTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// The tests look under this key in the store directly, past the defaults that Settings would
// supply for a missing value.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
const QString kTimeHostInEnvironment =
    QStringLiteral("Can't change the time host unless you remove it from the environment!");
const QString kUseKrb4InEnvironment =
    QStringLiteral("Kerberos 4 ticket requests are being controlled by the environmentvariable USEKRB4 instead of "
                   "the registry. Tavro cannot modifythe environment. Use the System control panel instead.");
const QString kRestoreQuestion =
    QStringLiteral("You are about to reset all Tavro settings to their default values!\n\nContinue?");
const QString kEnvironmentNotice =
    QStringLiteral("Time server name is set in your computer's environment!\nTo edit, remove it from the environment.");

/// The Kerberos library's DNS questions fail at once in a network namespace without any interface up.
void keepDnsAtHome()
{
    // The static runs this once per process, and unshare() is tried only as root. The new
    // namespace holds for the calling thread and the threads it starts later, so it has to come
    // before the dialog starts any work. Without root the tests go on in the ordinary network.
    static const bool isolated = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0;
    Q_UNUSED(isolated);
}

// Tests put values into the stores, open the dialog, work its controls by object name and then
// read the stores back. Message boxes are recorded in m_boxes instead of waiting for a user, and
// the Kerberos files appear in m_dir; both come from SheetTest.
class TavroProperties : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        keepDnsAtHome();
        ASSERT_TRUE(m_configHome.isValid());
        // The plain user of the failing-store test finds its way to the settings.
        QFile::setPermissions(m_configHome.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther);
        // The store folder goes first, so that the helper library's reset starts from nothing and
        // no value of an earlier test remains.
        forgetStore();
        ASSERT_EQ(pTavro_reset_defaults(), 0);
        // The handle is global and the dialog may set or clear it, so TearDown puts this value
        // back for the next test.
        m_savedSecur32 = hSecur32Lib;
    }

    void TearDown() override
    {
        forgetStore();
        hSecur32Lib = m_savedSecur32;
        SheetTest::TearDown();
    }

    /// Starts from a user without settings, the program's and the helper library's.
    static void forgetStore() { QDir(storeFolder()).removeRecursively(); }
    // The environment is read at each call, so the path follows the fixture's XDG_CONFIG_HOME.
    // Being static, it can also serve the static forgetStore().
    static QString storeFolder()
    {
        return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Vexa"));
    }
    // The raw file lets a test show that nothing at all was written, not just that one value
    // stayed the same.
    static QByteArray programStore() { return readBytes(storeFolder() + QStringLiteral("/Tavro32.conf")); }

    /// The dialog on screen, as the main view opens it (without its exec(), which the tests drive instead).
    std::unique_ptr<CTavroProperties> openDialog()
    {
        // show() returns at once, unlike exec(), so the test can go on clicking. The caller owns
        // the dialog, and letting the pointer go destroys it. The check is an EXPECT because
        // gtest's ASSERT macros do not compile in a function that returns a value.
        auto dialog = std::make_unique<CTavroProperties>();
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        return dialog;
    }

    // Controls are found by object name, so renaming one in the dialog breaks the tests that use
    // it.
    template <typename T> static T* control(QWidget* dialog, const char* name) { return child<T>(dialog, name); }
    // The lookup goes through QAbstractButton, so the same helper serves push buttons, check boxes
    // and radio buttons.
    static void click(QWidget* dialog, const char* name) { control<QAbstractButton>(dialog, name)->click(); }

    // The optional keeps a missing value apart from an empty one, a difference that the deletion
    // tests depend on.
    std::optional<QString> stored(const QString& name) const { return m_store.stringValue(kSettingsKey, name); }
    std::optional<quint32> storedNumber(const QString& name) const { return m_store.dwordValue(kSettingsKey, name); }
    bool exists(const char* name) const { return QFileInfo::exists(path(QLatin1String(name))); }

    // A settings store of the test's own, so that runs of this test side by side never meet.
    QTemporaryDir m_configHome;
    // Members are built in the order they are declared: the folder, then the variable that points
    // to it, then the stores. Moving m_store or m_settings above this line would build them while
    // XDG_CONFIG_HOME still names the folder of the run.
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_configHome.path()};
    // Whatever the environment of the run says, the dialog decides here.
    ScopedEnv m_noTimeHost{"TIMEHOST", QString()};
    ScopedEnv m_noUseKrb4{"USEKRB4", QString()};
    RegistryStore m_store = RegistryStore::currentUser();
    Settings m_settings;
    void* m_savedSecur32 = nullptr;
};

TEST_F(TavroProperties, OpensWithWhatIsStoredAndTheControlsCarryTheirIds)
{
    // Each of these four values differs from what a user without settings has, so a control that
    // ignored its store would fail below. They are written by three routes: the registry function,
    // Settings and the helper library.
    ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("ntp.example.test"), kSettingsKey), 0);
    ASSERT_TRUE(m_settings.setDword(QStringLiteral("CreateMissingConfig"), 1));
    ASSERT_TRUE(m_settings.setString(QStringLiteral("LogonSessionCache"), QStringLiteral("KEYRING:persistent:1000")));
    // Modes 0, 1 and 2 stand for the Never, Always and matching realm buttons, so 2 must check the
    // third button alone.
    ASSERT_EQ(pTavro_set_default_mslsa_import(2), 0);

    auto dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tavro Properties"));
    auto* timeHost = control<QLineEdit>(dialog.get(), "timeHostEdit");
    EXPECT_EQ(timeHost->text(), QStringLiteral("ntp.example.test"));
    EXPECT_TRUE(timeHost->isEnabled());
    // A child of a hidden window is never visible. openDialog() has waited for the window, so this
    // result is about the label itself.
    EXPECT_FALSE(control<QLabel>(dialog.get(), "timeHostEnvironmentLabel")->isVisible());
    EXPECT_TRUE(control<QCheckBox>(dialog.get(), "createMissingConfigCheckBox")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(dialog.get(), "importNeverRadioButton")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(dialog.get(), "importAlwaysRadioButton")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(dialog.get(), "importMatchingRealmRadioButton")->isChecked());
    EXPECT_EQ(control<QLineEdit>(dialog.get(), "logonSessionCacheEdit")->text(),
              QStringLiteral("KEYRING:persistent:1000"));

    // The ids are read as a dynamic property. A control without it would give 0, which is in no
    // row here, so a forgotten id fails as well as a wrong one.
    const std::pair<const char*, int> ids[] = {
        {"timeServerGroupBox", 1083},
        {"timeHostLabel", 1082},
        {"timeHostEdit", 1081},
        {"timeHostEnvironmentLabel", 1147},
        {"importNeverRadioButton", 1203},
        {"importAlwaysRadioButton", 1204},
        {"importMatchingRealmRadioButton", 1205},
        {"miscellaneousGroupBox", 1183},
        {"createMissingConfigCheckBox", 1182},
        {"restoreDefaultsButton", 1086},
        {"helpButton", 1039},
        {"okButton", 1},
        {"cancelButton", 2},
    };
    for (const auto& [name, id] : ids)
        EXPECT_EQ(control<QWidget>(dialog.get(), name)->property("controlId").toInt(), id) << name;
}

TEST_F(TavroProperties, TheEnvironmentsTimeHostIsShownLockedAndExplained)
{
    // Set before the dialog is built and, being declared first, destroyed after it, so the
    // variable holds for the dialog's whole life. It overrides the fixture's own setting for
    // TIMEHOST until the test ends.
    ScopedEnv timeHost("TIMEHOST", QStringLiteral("clock.env.test"));
    auto dialog = openDialog();
    EXPECT_EQ(control<QLineEdit>(dialog.get(), "timeHostEdit")->text(), QStringLiteral("clock.env.test"));
    EXPECT_FALSE(control<QLineEdit>(dialog.get(), "timeHostEdit")->isEnabled());
    auto* notice = control<QLabel>(dialog.get(), "timeHostEnvironmentLabel");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), kEnvironmentNotice);
}

TEST_F(TavroProperties, WhileTheEnvironmentDecidesOkRefusesAndStoresNothing)
{
    // A null timeHost or useKrb4 leaves that variable as the fixture set it; text and caption are
    // those of the box that OK must bring up.
    struct Case
    {
        const char* what;
        const char* timeHost;
        const char* useKrb4;
        QString text;
        QString caption;
    };
    // USEKRB4 blocks OK by being there, whatever it says. The third row sets it to "0" together
    // with the time host, and only the message for the time host may come.
    const Case cases[] = {
        {"time host", "clock.env.test", nullptr, kTimeHostInEnvironment, QStringLiteral("Error")},
        {"Kerberos 4 switch", nullptr, "1", kUseKrb4InEnvironment, QStringLiteral("Tavro")},
        {"both: the time host is named first", "clock.env.test", "0", kTimeHostInEnvironment, QStringLiteral("Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder belongs to the fixture and lives through all the cases, so boxes of the
        // case before would spoil the counts.
        m_boxes.clear();
        ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);
        // The optionals set a variable only where the case asks for it and undo it at the end of
        // the round. They are declared before the dialog, so they outlast it.
        std::optional<ScopedEnv> timeHost, useKrb4;
        if (c.timeHost)
            timeHost.emplace("TIMEHOST", QLatin1String(c.timeHost));
        if (c.useKrb4)
            useKrb4.emplace("USEKRB4", QLatin1String(c.useKrb4));

        auto dialog = openDialog();
        // Only the import mode changed, and the rest too: OK refuses either way.
        click(dialog.get(), "importAlwaysRadioButton");
        // The time host field is untouched at this point. The refusal therefore depends on the
        // environment alone, not on whether the user edited what the environment controls.
        click(dialog.get(), "okButton");
        EXPECT_EQ(m_boxes.texts(), QStringList{c.text});
        click(dialog.get(), "createMissingConfigCheckBox");
        // setText() works on a disabled field too, so the field holds a new host even in the cases
        // where the environment locks it.
        control<QLineEdit>(dialog.get(), "timeHostEdit")->setText(QStringLiteral("new.example.test"));
        control<QLineEdit>(dialog.get(), "logonSessionCacheEdit")->setText(QStringLiteral("MEMORY:logon"));
        click(dialog.get(), "okButton");
        // One box from each of the two OK clicks: the refusal comes again each time and does not
        // add a second message.
        ASSERT_EQ(m_boxes.shown().size(), 2);
        EXPECT_EQ(m_boxes.shown().last().text, c.text);
        EXPECT_EQ(m_boxes.shown().last().caption, c.caption);
        EXPECT_TRUE(dialog->isVisible());

        EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
        // The missing value is asked for rather than 0, because storing the default would also be
        // a write.
        EXPECT_EQ(storedNumber(QStringLiteral("CreateMissingConfig")), std::nullopt);
        EXPECT_EQ(stored(QStringLiteral("LogonSessionCache")), std::nullopt);
        // The Always button is still checked in the dialog, yet the helper library keeps mode 0.
        // The refusal comes before any of the stores is touched.
        EXPECT_EQ(pTavro_get_default_mslsa_import(), 0u);
        EXPECT_FALSE(exists("krb5.conf"));

        // Cancel is the way out, and stores nothing either.
        click(dialog.get(), "cancelButton");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
    }
}

TEST_F(TavroProperties, TheTimeHostIsStoredAndAnEmptiedOneDeleted)
{
    // The old host makes sure that the first OK replaces a value and does not just add one.
    ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);
    {
        auto dialog = openDialog();
        control<QLineEdit>(dialog.get(), "timeHostEdit")->setText(QStringLiteral("new.example.test"));
        click(dialog.get(), "okButton");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("new.example.test"));
    {
        // The first dialog is gone by now, so this one has to read the new host from the store
        // before the field is emptied.
        auto dialog = openDialog();
        control<QLineEdit>(dialog.get(), "timeHostEdit")->clear();
        click(dialog.get(), "okButton");
        EXPECT_FALSE(dialog->isVisible());
    }
    // An emptied field deletes the value, so later readers find it missing rather than empty. The
    // key stays, as the next check shows.
    EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), std::nullopt);
    EXPECT_TRUE(m_store.keyExists(kSettingsKey));
    EXPECT_EQ(m_boxes.texts(), QStringList());

    // Cancel leaves the store alone.
    auto dialog = openDialog();
    control<QLineEdit>(dialog.get(), "timeHostEdit")->setText(QStringLiteral("other.example.test"));
    click(dialog.get(), "cancelButton");
    EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), std::nullopt);
}

TEST_F(TavroProperties, SwitchedOnTheMissingConfigurationFilesAreThereBeforeTheDialogCloses)
{
    ASSERT_FALSE(exists("krb5.conf"));
    auto dialog = openDialog();
    QStringList presentAtClose;
    // The finished signal runs this at the moment the dialog closes. Listing the folder only after
    // the wait below could not show that the files were there first.
    QObject::connect(dialog.get(), &QDialog::finished, [&] {
        presentAtClose = QDir(m_dir.path()).entryList(QDir::Files);
        // The sort is case-sensitive and puts capitals before small letters, which gives the
        // expected order KRB.CON, KRBREALM.CON, krb5.conf.
        presentAtClose.sort();
    });
    click(dialog.get(), "createMissingConfigCheckBox");
    click(dialog.get(), "okButton");
    // The click on OK may return while the files are still being made, so the test has to run the
    // event loop until the dialog hides itself.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(presentAtClose,
              QStringList({QStringLiteral("KRB.CON"), QStringLiteral("KRBREALM.CON"), QStringLiteral("krb5.conf")}));
    EXPECT_EQ(storedNumber(QStringLiteral("CreateMissingConfig")), 1u);
    const QByteArray config = krb5Conf();
    EXPECT_TRUE(config.contains("dns_lookup_kdc = true")) << config.toStdString();
    EXPECT_TRUE(config.contains("dns_lookup_realm = false")) << config.toStdString();
    // The option has to be the last line of the file, newline included, so endsWith() is used and
    // not contains().
    EXPECT_TRUE(readBytes(path(QStringLiteral("KRB.CON"))).endsWith(".KERBEROS.OPTION. dns\n"));
    EXPECT_EQ(profileHandle, nullptr);
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

TEST_F(TavroProperties, WhileTheFilesAreMadeTheWindowGoesOnAndOnlyTheirEndClosesIt)
{
    // The bootstrap waits where it first looks at krb.con, a pipe nobody writes to yet.
    const QByteArray pipe = QFile::encodeName(path(QStringLiteral("KRB.CON")));
    // Opening a pipe for reading blocks until someone opens it for writing. This holds the work at
    // a known point for as long as the test wants, without any sleep.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0) << std::strerror(errno);
    auto dialog = openDialog();
    click(dialog.get(), "createMissingConfigCheckBox");
    click(dialog.get(), "okButton");
    // The click has already returned although the work cannot finish, so the work does not run
    // inside the click.
    ASSERT_TRUE(dialog->isCreatingConfiguration());
    // krb5.conf is written before krb.con is looked at. Once it exists the work is really under
    // way and about to meet the pipe, or already waiting there.
    ASSERT_TRUE(waitUntil([&] { return exists("krb5.conf"); }));

    bool served = false;
    // A timer of zero fires only when the event loop gets a turn. If the window's thread were the
    // one waiting on the pipe, served would stay false.
    QTimer::singleShot(0, [&served] { served = true; });
    ASSERT_TRUE(waitUntil([&served] { return served; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(control<QPushButton>(dialog.get(), "okButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(dialog.get(), "cancelButton")->isEnabled());
    EXPECT_TRUE(control<QLabel>(dialog.get(), "progressLabel")->isVisible());
    // Escape and the window's close button end in these two calls, so disabled buttons alone would
    // not keep the dialog open.
    dialog->reject();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    // A writer lets every open of the pipe go through; it stays until the end, so none waits again.
    int writer = -1;
    // With O_NONBLOCK, opening a pipe for writing fails as long as no reader has it open. The open
    // is therefore tried again until it succeeds, which also proves that the work had reached the
    // pipe.
    ASSERT_TRUE(waitUntil([&] { return (writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    ::close(writer);
    // The dialog ends as accepted even though reject() and close() were called meanwhile: those
    // calls are dropped, not saved up for later.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isCreatingConfiguration());
    EXPECT_TRUE(krb5Conf().contains("dns_lookup_kdc = true"));
    EXPECT_TRUE(exists("KRBREALM.CON"));
}

TEST_F(TavroProperties, TheCheckBoxSwitchedOffAndOnAgainWritesNothing)
{
    // The box starts once from a missing value and once from a stored 1. In both rounds two clicks
    // bring it back to where it began.
    for (const bool opening : {false, true}) {
        SCOPED_TRACE(opening ? "opened on" : "opened off");
        m_store.deleteValue(kSettingsKey, QStringLiteral("CreateMissingConfig"));
        // Another setting is written so that the store file exists and has content; otherwise the
        // comparison below could be between two missing files.
        ASSERT_TRUE(m_settings.setDword(QStringLiteral("DestroyTicketsOnExit"), 0));
        if (opening) {
            ASSERT_TRUE(m_store.setDword(kSettingsKey, QStringLiteral("CreateMissingConfig"), 1));
        }
        const QByteArray before = programStore();

        auto dialog = openDialog();
        click(dialog.get(), "createMissingConfigCheckBox");
        click(dialog.get(), "createMissingConfigCheckBox");
        // The field was empty already. Clearing it again must not lead to a deletion that rewrites
        // the file.
        control<QLineEdit>(dialog.get(), "timeHostEdit")->clear();
        click(dialog.get(), "okButton");
        EXPECT_FALSE(dialog->isVisible());
        // In the second round the box is on when OK is clicked, and still no files are made: it
        // takes a change from off to on to start that.
        EXPECT_FALSE(dialog->isCreatingConfiguration());
        EXPECT_EQ(programStore(), before);
        EXPECT_FALSE(exists("krb5.conf"));
    }
}

TEST_F(TavroProperties, StoresThatFailAreReportedAndTheRestGoesOn)
{
    // Both stores get a known value while they can still be written, so that the checks at the end
    // can tell "left alone" from "never set".
    ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);
    ASSERT_EQ(pTavro_set_default_mslsa_import(0), 0);
    // Nobody may write the settings folder (nor, for the plain user, the test's configuration folder).
    ASSERT_TRUE(QFile::setPermissions(storeFolder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Root may write whatever the permission bits say, so the dialog runs as a plain user. The
    // forked child shares no memory with the test from then on, so it hands back all it saw as one
    // text for the parent to compare.
    const std::string result = asPlainUser([] {
        // The test's folder is the test user's own; a configuration nobody has does for the cache check.
        qputenv("KRB5_CONFIG", "/nonexistent/krb5.conf");
        // The child needs a recorder of its own, in place before the dialog can bring up a box.
        RecordingMessageBoxes boxes;
        // Not shown: a forked child runs no event loop with windows on screen. The buttons work all the same.
        CTavroProperties dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("timeHostEdit"))->setText(QStringLiteral("new.example.test"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("createMissingConfigCheckBox"))->click();
        dialog.findChild<QAbstractButton*>(QStringLiteral("importAlwaysRadioButton"))->click();
        dialog.findChild<QLineEdit*>(QStringLiteral("logonSessionCacheEdit"))->setText(QStringLiteral("MEMORY:x"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
        QStringList seen;
        for (const MessageRequest& box : boxes.shown())
            seen << box.caption + QStringLiteral(": ") + box.text;
        // The last line adds how the dialog ended and whether it began to make the files, next to
        // the boxes it showed.
        seen << QStringLiteral("result %1, configuration %2")
                    .arg(dialog.result())
                    .arg(dialog.isCreatingConfiguration() ? QStringLiteral("being made") : QStringLiteral("not made"));
        return seen.join(QLatin1Char('\n')).toStdString();
    });
    // The owner gets write access back before the checks, because TearDown has to empty this
    // folder even when the tests do not run as root.
    QFile::setPermissions(storeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One box comes for each of the four settings, in the order in which OK stores them, so the
    // first failure does not stop the others. Result 1 is QDialog::Accepted: the dialog closes all
    // the same. As the switch for the configuration files was not stored, no files are made.
    EXPECT_EQ(result, "Error: There was an error putting your entry into the Registry!\n"
                      "Error: The setting \"Create Configuration Files Missing at Startup\" could not be stored.\n"
                      "Error: The automatic ticket importation setting could not be stored.\n"
                      "Error: The logon session cache could not be stored; the program goes on using \"\".\n"
                      "result 1, configuration not made");
    EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
    EXPECT_EQ(pTavro_get_default_mslsa_import(), 0u);
    EXPECT_FALSE(exists("krb5.conf"));
}

TEST_F(TavroProperties, TheImportModeIsStoredOnlyWhenARadioButtonChangedIt)
{
    // The opening mode is put into the helper library, one button is clicked or none, and expected
    // is the mode in the library after OK.
    struct Case
    {
        const char* what;
        uint32_t opening;
        const char* click; // null: none
        uint32_t expected;
    };
    // Mode 5 has no button. It must survive an OK without a click, since reading the mode back
    // from the buttons would lose it, and it gives way to 0 once Never is clicked.
    const Case cases[] = {
        {"a mode of its own, no click", 5, nullptr, 5},
        {"a mode of its own, then Never", 5, "importNeverRadioButton", 0},
        {"Never to Always", 0, "importAlwaysRadioButton", 1},
        {"Always to matching realm", 1, "importMatchingRealmRadioButton", 2},
        {"the same button again", 2, "importMatchingRealmRadioButton", 2},
    };
    const char* buttons[] = {"importNeverRadioButton", "importAlwaysRadioButton", "importMatchingRealmRadioButton"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(pTavro_set_default_mslsa_import(c.opening), 0);
        auto dialog = openDialog();
        // The index is the mode of the button. With an opening of 5 it never matches, so all three
        // buttons must be off.
        for (uint32_t mode = 0; mode < 3; ++mode)
            EXPECT_EQ(control<QRadioButton>(dialog.get(), buttons[mode])->isChecked(), mode == c.opening);
        if (c.click)
            click(dialog.get(), c.click);
        click(dialog.get(), "okButton");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(pTavro_get_default_mslsa_import(), c.expected);
    }
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

TEST_F(TavroProperties, TheLogonSessionCacheIsStoredOrDeletedAtOnceAndAnUnusableNameRefused)
{
    // Each case names the cache before and the text typed, then what store and handle must be
    // after the first OK. For a refused name, stored and support describe what was there before.
    struct Case
    {
        const char* what;
        const char* opening; // null: absent
        const char* typed;
        std::optional<QString> stored; // what the store holds afterwards
        bool support;                  // hSecur32Lib afterwards
        const char* refusal;           // null: accepted
    };
    // A name is judged by whether its type can be used, not by whether the cache exists or its
    // server answers. Spaces around it are cut before it is stored.
    const Case cases[] = {
        {"a file cache that does not exist yet", nullptr, "FILE:/tmp/krb5cc_1000",
         QStringLiteral("FILE:/tmp/krb5cc_1000"), true, nullptr},
        {"the persistent keyring, spaces around", nullptr, "  KEYRING:persistent:1000 ",
         QStringLiteral("KEYRING:persistent:1000"), true, nullptr},
        {"another name", "FILE:/tmp/krb5cc_1000", "MEMORY:logon", QStringLiteral("MEMORY:logon"), true, nullptr},
        {"emptied", "MEMORY:logon", "", std::nullopt, false, nullptr},
        // No KCM server runs here: the name is still one that a machine with sssd's would serve.
        {"a KCM cache whose server is not running", nullptr, "KCM:", QStringLiteral("KCM:"), true, nullptr},
        {"an unknown type", nullptr, "NOSUCHTYPE:x", std::nullopt, false, "Unknown credential cache type"},
        {"an unknown type over a good name", "MEMORY:logon", "BOGUS:", QStringLiteral("MEMORY:logon"), true,
         "Unknown credential cache type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        m_store.deleteValue(kSettingsKey, QStringLiteral("LogonSessionCache"));
        ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);
        ASSERT_EQ(pTavro_set_default_mslsa_import(0), 0);
        // As start-up leaves it for the opening name.
        if (c.opening) {
            ASSERT_TRUE(m_settings.setString(QStringLiteral("LogonSessionCache"), QLatin1String(c.opening)));
        }
        // Support is on only when there is an opening name. If the run has no handle of its own,
        // dlopen(nullptr) supplies one for the running program, since the checks ask only whether
        // the handle is null.
        hSecur32Lib = c.opening ? m_savedSecur32 ? m_savedSecur32 : ::dlopen(nullptr, RTLD_NOW) : nullptr;

        auto dialog = openDialog();
        control<QLineEdit>(dialog.get(), "logonSessionCacheEdit")->setText(QLatin1String(c.typed));
        // The time host and the import mode change along with the cache name, so that a refusal
        // can be seen to hold them back too.
        control<QLineEdit>(dialog.get(), "timeHostEdit")->setText(QStringLiteral("new.example.test"));
        click(dialog.get(), "importAlwaysRadioButton");
        click(dialog.get(), "okButton");

        EXPECT_EQ(stored(QStringLiteral("LogonSessionCache")), c.stored);
        // The handle follows the stored name at once, without a restart: an accepted name leaves
        // it set and an emptied one makes it null.
        EXPECT_EQ(hSecur32Lib != nullptr, c.support);
        if (c.refusal) {
            ASSERT_EQ(m_boxes.shown().size(), 1);
            const MessageRequest box = m_boxes.shown().first();
            // The message quotes the name as it was typed. The library's own reason comes after
            // it, so it is looked for separately.
            EXPECT_TRUE(box.text.startsWith(
                QStringLiteral("Kerberos cannot use \"%1\" as the logon session cache: ").arg(QLatin1String(c.typed))))
                << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(QLatin1String(c.refusal))) << box.text.toStdString();
            EXPECT_EQ(box.caption, QStringLiteral("Error"));
            // Nothing is stored, nothing lost: the dialog stays with what was typed.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(control<QLineEdit>(dialog.get(), "logonSessionCacheEdit")->text(), QLatin1String(c.typed));
            // The cache name is checked before anything is stored, so one unusable name holds back
            // the whole dialog.
            EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
            EXPECT_EQ(pTavro_get_default_mslsa_import(), 0u);

            // Put right, the same dialog stores it all.
            control<QLineEdit>(dialog.get(), "logonSessionCacheEdit")->setText(QStringLiteral("FILE:/tmp/krb5cc_1000"));
            click(dialog.get(), "okButton");
            EXPECT_EQ(stored(QStringLiteral("LogonSessionCache")), QStringLiteral("FILE:/tmp/krb5cc_1000"));
            EXPECT_NE(hSecur32Lib, nullptr);
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("new.example.test"));
        EXPECT_EQ(pTavro_get_default_mslsa_import(), 1u);
        // A refused case has shown just its one box by now, so the second OK passed without a
        // message.
        EXPECT_EQ(m_boxes.shown().size(), c.refusal ? 1 : 0) << m_boxes.texts().join(QLatin1Char('\n')).toStdString();
        // The saved handle is still needed by TearDown, so only a different one is closed here.
        if (hSecur32Lib && hSecur32Lib != m_savedSecur32)
            ::dlclose(hSecur32Lib);
    }
}

TEST_F(TavroProperties, RestoreAsksAndOnYesResetsTheSettingsWhileTheControlsKeepWhatTheyShow)
{
    // No comes first and must leave everything in place. The settings are then written afresh, so
    // the Yes round does not depend on the round before.
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
        m_boxes.clear();
        // Some of these settings default to 1 as well, so the checks below ask whether a value is
        // stored at all and not what it is.
        for (const char* name : {"AutoRenewTickets", "CreateMissingConfig", "DebugWindow", "LargeIcons",
                                 "LowTicketAlarm", "DestroyTicketsOnExit"})
            ASSERT_TRUE(m_settings.setDword(QLatin1String(name), 1));
        ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);
        ASSERT_EQ(pTavro_set_default_mslsa_import(2), 0);

        auto dialog = openDialog();
        // The answer has to be ready before the click, because the box is asked and answered while
        // the click is still being handled.
        m_boxes.setNextAnswer(answer);
        click(dialog.get(), "restoreDefaultsButton");
        ASSERT_EQ(m_boxes.shown().size(), 1);
        EXPECT_EQ(m_boxes.shown().first().text, kRestoreQuestion);
        EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro32"));
        EXPECT_EQ(m_boxes.shown().first().buttons, MessageButtons::YesNo);
        EXPECT_TRUE(dialog->isVisible());

        const bool reset = answer == MessageAnswer::Yes;
        // A reset deletes the values instead of writing defaults over them. After No each must
        // still be there, hence the negated flag.
        EXPECT_EQ(stored(QStringLiteral("TIMEHOST")).has_value(), !reset);
        EXPECT_EQ(storedNumber(QStringLiteral("CreateMissingConfig")).has_value(), !reset);
        EXPECT_EQ(storedNumber(QStringLiteral("AutoRenewTickets")).has_value(), !reset);
        EXPECT_EQ(storedNumber(QStringLiteral("LowTicketAlarm")).has_value(), !reset);
        // This setting is left out of the reset and keeps its 1 after either answer.
        EXPECT_EQ(storedNumber(QStringLiteral("DestroyTicketsOnExit")), 1u);
        // The reset reaches the helper library too: the mode goes from 2 to 0 on Yes and stays 2
        // on No.
        EXPECT_EQ(pTavro_get_default_mslsa_import(), reset ? 0u : 2u);

        // After Yes the store has no host, yet the field still shows the old one: the controls are
        // not loaded again.
        EXPECT_EQ(control<QLineEdit>(dialog.get(), "timeHostEdit")->text(), QStringLiteral("old.example.test"));
        EXPECT_TRUE(control<QCheckBox>(dialog.get(), "createMissingConfigCheckBox")->isChecked());
        EXPECT_TRUE(control<QRadioButton>(dialog.get(), "importMatchingRealmRadioButton")->isChecked());
        // OK could write the values still on show back into the store, so the round ends with
        // Cancel.
        click(dialog.get(), "cancelButton");
    }
}

TEST_F(TavroProperties, HelpShowsTheDialogsPage)
{
    auto dialog = openDialog();
    click(dialog.get(), "helpButton");
    ASSERT_NE(HelpViewer::instance(), nullptr);
    EXPECT_TRUE(waitUntil([] { return HelpViewer::instance()->isVisible(); }));
    // The viewer is searched without a name, so this takes the first text browser found in it.
    auto* browser = HelpViewer::instance()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), HelpViewer::pageForContext(HelpTavroProperties));
    // The viewer is reached through a global instance and not through the dialog, so it would stay
    // on screen after this test.
    HelpViewer::instance()->hide();
}

TEST_F(TavroProperties, StartAtLoginShowsTheAutostartEntryAndOkWritesOrRemovesIt)
{
    const QString entry = m_configHome.filePath(QStringLiteral("autostart/org.tavro.Tavro.desktop"));
    // Hidden=true switches an autostart entry off just as if the file were not there, so the box
    // has to open unticked although the file exists.
    const QByteArray switchedOff = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/own/tavro\nHidden=true\n";
    const QByteArray own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/own/tavro -autoinit\n";
    // Each case gives the file before, how the box must open, whether it is clicked, and whether
    // OK or Cancel ends the dialog.
    const struct
    {
        const char* name;
        std::optional<QByteArray> before;
        bool shown;
        bool clicked;
        bool ok;
        /// The entry afterwards: nullopt when none, empty when it is the program's own, else these bytes.
        std::optional<QByteArray> after;
    } cases[] = {
        {"none, ticked", std::nullopt, false, true, true, QByteArray()},
        {"none, ticked, cancelled", std::nullopt, false, true, false, std::nullopt},
        {"switched off, ticked", switchedOff, false, true, true, QByteArray()},
        {"switched off, left alone", switchedOff, false, false, true, switchedOff},
        {"the user's own, left alone", own, true, false, true, own},
        // The file name is the program's: unticked, the entry goes whoever wrote it.
        {"the user's own, unticked", own, true, true, true, std::nullopt},
        {"the user's own, unticked, cancelled", own, true, true, false, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.clear();
        // The whole folder goes, not just the file, so in the cases that start with none OK has to
        // create the folder as well.
        QDir(m_configHome.filePath(QStringLiteral("autostart"))).removeRecursively();
        if (c.before) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
            writeBytes(entry, *c.before);
        }
        auto dialog = openDialog();
        auto* box = control<QCheckBox>(dialog.get(), "startAtLoginCheckBox");
        EXPECT_EQ(box->text(), QStringLiteral("&Start Tavro when I log in"));
        EXPECT_EQ(box->isChecked(), c.shown);
        if (c.clicked)
            box->click();
        click(dialog.get(), c.ok ? "okButton" : "cancelButton");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        if (!c.after) {
            EXPECT_FALSE(QFileInfo::exists(entry));
        } else if (c.after->isEmpty()) {
            // The newline before Exec and the one after -autoinit make this match the whole line,
            // so an entry with further arguments would fail.
            const QString text = QString::fromUtf8(readBytes(entry));
            EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + AutostartEntry::execArgument(programPath()) +
                                      QStringLiteral(" -autoinit\n")))
                << text.toStdString();
            // A new object reads the file again. This matters most where the old entry was
            // switched off: a Hidden=true left in it would keep the program from starting.
            EXPECT_TRUE(AutostartEntry(entry).enabled());
        } else {
            // The bytes must be the same, so an entry left alone is not even rewritten with equal
            // meaning.
            EXPECT_EQ(readBytes(entry), *c.after);
        }
        EXPECT_EQ(m_boxes.texts(), QStringList());
    }
}

TEST_F(TavroProperties, AnAutostartEntryThatCannotBeChangedIsReportedAndKeepsTheDialogAndTheRestUnstored)
{
    const QString folder = m_configHome.filePath(QStringLiteral("autostart"));
    const QString entry = folder + QStringLiteral("/org.tavro.Tavro.desktop");
    // The old host is stored first; if it is still there at the end, the failed autostart change
    // stopped OK before the other settings.
    ASSERT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("old.example.test"), kSettingsKey), 0);

    // Ticked: a file where the folder should be, which not even root makes into a folder.
    writeBytes(folder, "in the way");
    {
        auto dialog = openDialog();
        auto* box = control<QCheckBox>(dialog.get(), "startAtLoginCheckBox");
        // The entry cannot exist while its folder is a file, so the box opens off and the click
        // asks for the entry to be written.
        ASSERT_FALSE(box->isChecked());
        box->click();
        control<QLineEdit>(dialog.get(), "timeHostEdit")->setText(QStringLiteral("new.example.test"));
        click(dialog.get(), "okButton");
        ASSERT_EQ(m_boxes.shown().size(), 1);
        const MessageRequest shown = m_boxes.shown().first();
        const QString sentence =
            QStringLiteral("Tavro cannot be set to start when you log in: the file %1 could not be written.\n\n")
                .arg(entry);
        // The reason after the blank line is worded by the system and may vary, so only the fixed
        // sentence is compared, and the text must be longer than that.
        EXPECT_TRUE(shown.text.startsWith(sentence)) << shown.text.toStdString();
        EXPECT_GT(shown.text.size(), sentence.size()) << "the reason follows";
        EXPECT_EQ(shown.caption, QStringLiteral("Error"));
        EXPECT_TRUE(dialog->isVisible());
        // The tick stays, so the user can remove the obstacle and click OK again without setting
        // it anew.
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
        click(dialog.get(), "cancelButton");
    }
    // The file has to go before mkpath() can make a folder of the same name.
    ASSERT_TRUE(QFile::remove(folder));

    // Unticked: the entry is in a folder that the user may not write.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray own = "[Desktop Entry]\nType=Application\nExec=/opt/own/tavro\n";
    writeBytes(entry, own);
    // Removing a file needs write permission on its folder, not on the file itself, so taking that
    // away is enough to make the removal fail.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
    // As with the failing stores, root would get past the permissions, so a plain user's child
    // process works the dialog and returns a text.
    const std::string result = asPlainUser([&] {
        RecordingMessageBoxes boxes;
        // Not shown: a forked child runs no event loop with windows on screen. The buttons work all the same.
        CTavroProperties dialog;
        auto* box = dialog.findChild<QAbstractButton*>(QStringLiteral("startAtLoginCheckBox"));
        // The state is noted before the click, because the last line of the text reports the box
        // only as it is afterwards.
        const bool shownOn = box->isChecked();
        box->click();
        dialog.findChild<QLineEdit*>(QStringLiteral("timeHostEdit"))->setText(QStringLiteral("new.example.test"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
        QStringList seen;
        seen << QStringLiteral("shown %1").arg(shownOn ? QStringLiteral("on") : QStringLiteral("off"));
        // The text is split at its newlines. For "sentence", an empty line and "reason", section 0
        // is the sentence and everything from section 2 on is the reason, which is reduced to the
        // fixed words " + reason".
        for (const MessageRequest& shown : boxes.shown())
            seen << shown.caption + QStringLiteral(": ") + shown.text.section(QLatin1Char('\n'), 0, 0) +
                        (shown.text.section(QLatin1Char('\n'), 2).isEmpty() ? QString() : QStringLiteral(" + reason"));
        // Result 0 is what a dialog has that was not accepted, and "box off" shows that the user's
        // click was not taken back.
        seen << QStringLiteral("result %1, box %2").arg(dialog.result()).arg(box->isChecked() ? "on" : "off");
        return seen.join(QLatin1Char('\n')).toStdString();
    });
    // Write access comes back so that the folder and its entry can be cleaned up after the test.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(result, QStringLiteral("shown on\n"
                                     "Error: Tavro cannot stop starting when you log in: the file %1 could not be "
                                     "removed. + reason\n"
                                     "result 0, box off")
                          .arg(entry)
                          .toStdString());
    // The entry must be whole, not emptied or marked Hidden in place of being removed.
    EXPECT_EQ(readBytes(entry), own);
    EXPECT_EQ(stored(QStringLiteral("TIMEHOST")), QStringLiteral("old.example.test"));
}

} // namespace
