// SPDX-License-Identifier: GPL-2.0-or-later
// The file location page of the Kerberos Five properties sheet: which fields the environment and the
// administrator hold, the checks a new configuration file passes, what is stored, and how a new ticket file
// reaches the running program and its helper library.
#include "krb5config/CKrb5ConfigFileLocation.h"
#include "krb5config/CKrb5Properties.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/StoredLocations.h"
#include "app/TicketSnapshot.h"
#include "platform/CTavroFileDialog.h"
#include "platform/KerberosLocations.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"
#include "tests/kdc/TestKdc.h"
#include "tests/support/SheetTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <memory>
#include <optional>

using namespace tavro::test;

namespace {

// The smallest configuration these tests expect the page to accept. The realm matters: a file
// without one is refused.
const QByteArray kConfiguration =
    "[libdefaults]\n default_realm = A.EXAMPLE\n[realms]\n A.EXAMPLE = {\n  kdc = 127.0.0.1\n"
    " }\n";

// The ticket file a user's own KRB5CCNAME names, both during start-up's look and while the page is
// open.
const QString kUserCache = QStringLiteral("FILE:/nowhere/cc");

tavro::RegistryStore userStore()
{
    return tavro::RegistryStore::currentUser();
}

// Gives no value when the name is absent, so a test can tell a setting never written from one
// stored as empty text.
std::optional<QString> stored(const char* name)
{
    return userStore().stringValue(QLatin1String(tavro::kKerberos5LocationsKey), QLatin1String(name));
}

// The fixture replays program start-up against a store and a configuration of the test's own, then
// opens the sheet on its first page. Tests edit the fields, press OK and compare four things: the
// message boxes, the stored values, the open profile and the default cache of the program's
// context.
class FileLocationPage : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // A store of the test's own, which the helper library reads too: another run of this test at the same
        // time has its own.
        m_store = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", path(QStringLiteral("config")));
        // Only after the redirection above does this path lie in the test's own store.
        QFile::remove(userStore().fileForKey(QLatin1String(tavro::kKerberos5LocationsKey)));
        writeKrb5Conf(kConfiguration);
        // As at start-up on a desktop whose environment names no Kerberos location: KRB5_CONFIG is the test's,
        // as if the program had put a stored one there.
        startUp({});
        // Comes after the configuration is written and the environment settled, as the context is
        // made from both.
        ASSERT_EQ(pkrb5_init_context(&krb5Context), 0);
        m_initialCache = QStringLiteral("FILE:") + path(QStringLiteral("initial_cc"));
        // A default cache with a known name in the test's folder. Tests compare against it to see
        // whether the running program was moved to another cache.
        ASSERT_EQ(pkrb5_cc_set_default_name(krb5Context, QFile::encodeName(m_initialCache).constData()), 0);
    }

    void TearDown() override
    {
        // The sheet goes before the context its page looks at.
        m_sheet.reset();
        if (krb5Context)
            pkrb5_free_context(krb5Context);
        krb5Context = nullptr;
        // What start-up noted about the user's variables outlasts a test, so it is dropped here to
        // keep the next one from finding fields held.
        ForgetUserKerberosEnvironment();
        SheetTest::TearDown();
    }

    /// Start-up's look at the environment, with only `userVariables` of KRB5_CONFIG and KRB5CCNAME set by the
    /// user. KRB5_CONFIG stays the test's either way, as if the program had put a stored one there.
    void startUp(const QStringList& userVariables)
    {
        const bool userConfig = userVariables.contains(QStringLiteral("KRB5_CONFIG"));
        const bool userCache = userVariables.contains(QStringLiteral("KRB5CCNAME"));
        // Clears the result of an earlier look. SetUp has already made one, and a test may call
        // this again with other variables.
        ForgetUserKerberosEnvironment();
        {
            // The block keeps both overrides just for the look. When it ends KRB5_CONFIG is the
            // test's again, though the program has noted whether it came from the user.
            ScopedEnv config("KRB5_CONFIG", userConfig ? krb5ConfPath() : QString());
            ScopedEnv cache("KRB5CCNAME", userCache ? kUserCache : QString());
            ApplyStoredKerberosLocations(userStore());
        }
        // Unlike the overrides above, this one is kept in the fixture, because a user's KRB5CCNAME
        // would still be set when the page opens.
        if (userCache)
            m_cacheEnv = std::make_unique<ScopedEnv>("KRB5CCNAME", kUserCache);
    }

    // Needs no change of page, since the sheet shows this one first. The wait is for the page to
    // have filled its fields.
    CKrb5ConfigFileLocation* openPage()
    {
        m_sheet = std::make_unique<CKrb5Properties>();
        m_sheet->show();
        CKrb5ConfigFileLocation* page = m_sheet->fileLocationPage();
        EXPECT_TRUE(waitUntil([&] { return page->hasStarted(); }));
        return page;
    }

    /// Presses OK; true when the sheet closed.
    bool ok()
    {
        m_sheet->okButton()->click();
        return !m_sheet->isVisible();
    }

    // The text of the one box a test expects. A wrong number of boxes fails the test without
    // ending it, and with none the result is an empty string rather than an access past the end.
    QString onlyBox() const
    {
        const QStringList texts = m_boxes.texts();
        EXPECT_EQ(texts.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        return texts.value(0);
    }

    // Asks the context anew on each call, so it reports what the running program would use at that
    // moment.
    QString defaultCacheName() const { return QFile::decodeName(pkrb5_cc_default_name(krb5Context)); }

    std::unique_ptr<CKrb5Properties> m_sheet;
    std::unique_ptr<ScopedEnv> m_store;
    std::unique_ptr<ScopedEnv> m_cacheEnv;
    QString m_initialCache;
};

TEST_F(FileLocationPage, ShowsTheLocationsInUse)
{
    CKrb5ConfigFileLocation* page = openPage();
    EXPECT_EQ(m_sheet->windowTitle(), QStringLiteral("Kerberos Five Properties"));
    EXPECT_EQ(page->caption(), QStringLiteral("File Location"));
    EXPECT_EQ(page->configFileEdit()->text(), krb5ConfPath());
    EXPECT_EQ(page->ticketFileEdit()->text(), m_initialCache);
    EXPECT_TRUE(page->confirmExistsCheckBox()->isChecked());
    for (QWidget* field : std::initializer_list<QWidget*>{page->configFileEdit(), page->browseConfigButton(),
                                                          page->confirmExistsCheckBox(), page->ticketFileEdit()})
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
    // isHidden looks at the notice's own state, so the result does not depend on whether the sheet
    // around it is on screen.
    EXPECT_TRUE(page->configFileNotice()->isHidden());
    EXPECT_TRUE(page->ticketFileNotice()->isHidden());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    // OK without an edit closes the sheet and stores neither location, even though both fields
    // show one.
    EXPECT_TRUE(ok());
    EXPECT_FALSE(stored("config"));
    EXPECT_FALSE(stored("ccname"));
}

// Whatever changed, the sheet stays open while the environment decides a ticket option.
class EnvironmentOption : public FileLocationPage,
                          public testing::WithParamInterface<std::pair<const char*, const char*>>
{
};

TEST_P(EnvironmentOption, RefusesApply)
{
    // Set before the page opens and kept to the end of the test, so it is in force when OK is
    // pressed.
    ScopedEnv set(GetParam().first, QStringLiteral("1"));
    CKrb5ConfigFileLocation* page = openPage();
    // A change that would otherwise be applied. That it reaches neither the store nor the context
    // shows that the refusal comes before any of the work.
    page->ticketFileEdit()->setText(QStringLiteral("FILE:") + path(QStringLiteral("other_cc")));
    EXPECT_FALSE(ok());
    EXPECT_EQ(onlyBox(), QLatin1String(GetParam().second));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    EXPECT_FALSE(stored("ccname"));
    EXPECT_EQ(defaultCacheName(), m_initialCache);
}

INSTANTIATE_TEST_SUITE_P(
    FileLocationPage, EnvironmentOption,
    testing::Values(
        std::pair{"RENEW_TILL",
                  "The ticket renewable time is being controlled by the environmentvariable RENEW_TILL instead of the "
                  "registry. Tavro cannot modifythe environment. Use the System control panel instead."},
        std::pair{"RENEWABLE", "Ticket renewability is being controlled by the environmentvariable RENEWABLE instead "
                               "of the registry. Tavro cannot modifythe environment. Use the System control panel "
                               "instead."},
        std::pair{"FORWARDABLE", "Ticket forwarding is being controlled by the environmentvariable FORWARDABLE "
                                 "instead of the registry. Tavro cannot modifythe environment. Use the System "
                                 "control panel instead."},
        std::pair{"PROXIABLE", "Ticket proxying is being controlled by the environmentvariable PROXIABLE instead of "
                               "the registry. Tavro cannot modifythe environment. Use the System control panel "
                               "instead."},
        std::pair{"NOADDRESSES", "Addressless tickets are being controlled by the environmentvariable NOADDRESSES "
                                 "instead of the registry. Tavro cannot modifythe environment. Use the System "
                                 "control panel instead."}));

// Who keeps a field from being edited: the user's environment for either file, or the
// administrator for the configuration file.
enum class Holder { ConfigInEnvironment, CacheInEnvironment, AdministratorLock };

class HeldField : public FileLocationPage, public testing::WithParamInterface<Holder>
{
};

TEST_P(HeldField, IsReadOnlyWithItsNotice)
{
    // Declared outside the switch so that the administrator's folder stays in force until the test
    // ends. It stays null in the other two cases.
    std::unique_ptr<ScopedEnv> machine;
    switch (GetParam()) {
    case Holder::ConfigInEnvironment:
        // Repeats the look SetUp made, this time with the variable counted as the user's own.
        startUp({QStringLiteral("KRB5_CONFIG")});
        break;
    case Holder::CacheInEnvironment:
        startUp({QStringLiteral("KRB5CCNAME")});
        break;
    case Holder::AdministratorLock: {
        const QString machineDir = path(QStringLiteral("xdg"));
        // The lock is written into a folder of the test's own, which becomes the machine-wide
        // configuration only through the XDG_CONFIG_DIRS override below.
        tavro::RegistryStore store({machineDir + QStringLiteral("/Vexa")}, true);
        ASSERT_TRUE(
            store.setDword(QStringLiteral("Software\\Vexa\\TicketHelper"), QStringLiteral("LockFileLocations"), 1));
        machine = std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", machineDir);
        break;
    }
    }
    CKrb5ConfigFileLocation* page = openPage();
    // Exactly one of the two fields is held in each case. With AdministratorLock this is true: the
    // configuration field, its button and its check box are disabled, and the ticket file stays
    // editable.
    const bool configHeld = GetParam() != Holder::CacheInEnvironment;
    EXPECT_EQ(page->configFileEdit()->isEnabled(), !configHeld);
    EXPECT_EQ(page->browseConfigButton()->isEnabled(), !configHeld);
    EXPECT_EQ(page->confirmExistsCheckBox()->isEnabled(), !configHeld);
    EXPECT_EQ(page->configFileNotice()->isVisible(), configHeld);
    EXPECT_EQ(page->ticketFileEdit()->isEnabled(), configHeld);
    EXPECT_EQ(page->ticketFileNotice()->isVisible(), !configHeld);
    // Both texts are compared in every case, shown or not. A lock by the administrator uses the
    // same words as a variable in the environment.
    EXPECT_EQ(page->configFileNotice()->text(),
              QStringLiteral("Configuration file location is set in your computer's environment!\nTo edit, remove it "
                             "from the environment."));
    EXPECT_EQ(page->ticketFileNotice()->text(),
              QStringLiteral("Ticket file name is set in your computer's environment!\nTo edit, remove it from the "
                             "environment."));
    // A held configuration file is not stored behind the user's back, not even while profileHandle is closed,
    // when Apply would otherwise check and store the path in use.
    CloseProfileHandle();
    EXPECT_TRUE(ok());
    // With only the ticket file held, the closed profile makes OK store the path in use although
    // nobody edited it. In the two held cases nothing may be stored.
    EXPECT_EQ(stored("config"), configHeld ? std::nullopt : std::optional<QString>(krb5ConfPath()));
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(FileLocationPage, HeldField,
                         testing::Values(Holder::ConfigInEnvironment, Holder::CacheInEnvironment,
                                         Holder::AdministratorLock));

// The program puts the stored configuration file into KRB5_CONFIG itself; that is the user's choice, still theirs
// to change, not a setting of their environment.
TEST_F(FileLocationPage, AStoredConfigurationTheProgramPutIntoTheEnvironmentStaysEditable)
{
    const QString chosen = path(QStringLiteral("chosen.conf"));
    writeBytes(chosen, kConfiguration);
    ASSERT_EQ(
        tavro::WriteRegistryString(QStringLiteral("config"), chosen, QLatin1String(tavro::kKerberos5LocationsKey)), 0);
    // Start-up is played again from nothing. The variable has to be gone before the look, or it
    // would count as the user's and the stored path would not be put there.
    ForgetUserKerberosEnvironment();
    qunsetenv("KRB5_CONFIG");
    ApplyStoredKerberosLocations(userStore());
    ASSERT_EQ(qEnvironmentVariable("KRB5_CONFIG"), chosen);

    CKrb5ConfigFileLocation* page = openPage();
    EXPECT_EQ(page->configFileEdit()->text(), chosen);
    EXPECT_TRUE(page->configFileEdit()->isEnabled());
    EXPECT_TRUE(page->browseConfigButton()->isEnabled());
    EXPECT_TRUE(page->configFileNotice()->isHidden());
    // Another path than the stored one, so that OK has something to write and the test sees the
    // stored value replaced.
    page->configFileEdit()->setText(krb5ConfPath());
    EXPECT_TRUE(ok());
    EXPECT_EQ(stored("config"), krb5ConfPath());
}

struct PathCase
{
    const char* typed;   ///< relative to the test's folder
    const char* message; ///< empty when the path is accepted
    const char* checked; ///< the path the message names, relative to the test's folder
};

class ConfigurationPath : public FileLocationPage, public testing::WithParamInterface<PathCase>
{
};

// OK closes the sheet for good and bad paths alike. A refused path costs only the edit: the field
// returns to the file in use, nothing is stored and the open profile stays where it was.
TEST_P(ConfigurationPath, IsCheckedBeforeItIsStored)
{
    // The table's other.conf is made here and its missing.conf is not, which is what separates the
    // existence cases.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    writeBytes(path(QStringLiteral("sub/other.conf")), kConfiguration);
    CKrb5ConfigFileLocation* page = openPage();
    // Plain joining keeps the doubled and trailing slashes of the table just as they are typed.
    const QString typed = m_dir.path() + QLatin1Char('/') + QLatin1String(GetParam().typed);
    page->configFileEdit()->setText(typed);
    EXPECT_TRUE(ok());
    // For an accepted path this is also what must be stored: "sub/other.conf/" ends up as
    // "sub/other.conf".
    const QString checked = m_dir.path() + QLatin1Char('/') + QLatin1String(GetParam().checked);
    // An empty message starts with the terminating zero, which selects the accepted branch.
    if (*GetParam().message) {
        EXPECT_EQ(onlyBox(), QLatin1String(GetParam().message) + QStringLiteral(": ") + checked);
        EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
        EXPECT_EQ(page->configFileEdit()->text(), krb5ConfPath());
        EXPECT_FALSE(stored("config"));
        EXPECT_EQ(ProfileHandlePath(), krb5ConfPath());
    } else {
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(stored("config"), checked);
        EXPECT_EQ(ProfileHandlePath(), checked);
    }
}

// One slash at the end is cut before the search, so "sub/missing.conf/" is reported without it. A
// doubled slash is refused even though the file behind it exists.
INSTANTIATE_TEST_SUITE_P(
    FileLocationPage, ConfigurationPath,
    testing::Values(PathCase{"sub//other.conf", "OnApply::Too Many Slashes At End of Selected Directory",
                             "sub//other.conf"},
                    PathCase{"sub/other.conf/", "", "sub/other.conf"},
                    PathCase{"sub/missing.conf", "OnApply::Selected file doesn't exist", "sub/missing.conf"},
                    PathCase{"sub/missing.conf/", "OnApply::Selected file doesn't exist", "sub/missing.conf"}));

// The existence check is a search, which a pattern passes; the profile then finds no file of that name.
TEST_F(FileLocationPage, APatternPassesTheSearchButOpensNoConfiguration)
{
    writeBytes(path(QStringLiteral("other.conf")), kConfiguration);
    CKrb5ConfigFileLocation* page = openPage();
    // The pattern matches other.conf in the search, but no file is literally called "oth*", so the
    // refusal comes from opening the profile and has that step's message.
    page->configFileEdit()->setText(path(QStringLiteral("oth*")));
    EXPECT_TRUE(ok());
    EXPECT_EQ(onlyBox(), QStringLiteral("Your file selection is either corrupt or not a Kerberos Five Config. file"));
    EXPECT_EQ(page->configFileEdit()->text(), krb5ConfPath());
    EXPECT_FALSE(stored("config"));
}

TEST_F(FileLocationPage, UntickedConfirmationStoresAnyText)
{
    CKrb5ConfigFileLocation* page = openPage();
    // The box starts ticked, so one click turns the checks off.
    page->confirmExistsCheckBox()->click();
    // Breaks each rule of the checked case at once: a doubled slash, a slash at the end and no
    // such file. It must be stored letter for letter, with the last slash kept.
    const QString typed = QStringLiteral("/no such//folder/krb5.conf/");
    page->configFileEdit()->setText(typed);
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stored("config"), typed);
}

// A file that opens but names no realm is refused; the ticket file changed with it is still applied.
TEST_F(FileLocationPage, AFileWithoutRealmsIsRefusedAsCorrupt)
{
    const QString chosen = path(QStringLiteral("norealms.conf"));
    writeBytes(chosen, "[libdefaults]\n default_realm = A.EXAMPLE\n");
    CKrb5ConfigFileLocation* page = openPage();
    page->configFileEdit()->setText(chosen);
    const QString cache = QStringLiteral("FILE:") + path(QStringLiteral("new_cc"));
    page->ticketFileEdit()->setText(cache);
    // The two fields are applied independently, so one OK refuses the configuration and still
    // takes the ticket file.
    EXPECT_TRUE(ok());
    EXPECT_EQ(onlyBox(), QStringLiteral("Your file selection is either corrupt or not a Kerberos Five Config. file"));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    EXPECT_EQ(page->configFileEdit()->text(), krb5ConfPath());
    EXPECT_FALSE(stored("config"));
    // By this stage the old profile has been closed, and none is open afterwards. A path turned
    // down by the earlier checks leaves the old one open instead.
    EXPECT_EQ(profileHandle, nullptr);
    EXPECT_EQ(stored("ccname"), cache);
    EXPECT_EQ(defaultCacheName(), cache);
}

TEST_F(FileLocationPage, AnUnreadableFileInForceIsReportedToo)
{
    const QString chosen = path(QStringLiteral("broken.conf"));
    // The unclosed section header makes this a syntax error, unlike a readable file that merely
    // has no realm.
    writeBytes(chosen, "[realms\n");
    CKrb5ConfigFileLocation* page = openPage();
    page->configFileEdit()->setText(chosen);
    // The file in force loses its realms after the page has opened, so falling back to it fails as
    // well. That gives the second box, after the one about the typed file.
    writeKrb5Conf("[libdefaults]\n default_realm = A.EXAMPLE\n");
    EXPECT_TRUE(ok());
    const QStringList texts = m_boxes.texts();
    // Ends the test on a wrong count, because the lines below index both boxes.
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("Your file selection is either corrupt or not a Kerberos Five Config. file"));
    EXPECT_FALSE(m_boxes.shown()[0].detail.isEmpty()) << "no reason for the refusal";
    EXPECT_EQ(texts[1],
              QStringLiteral("OnApply::There is a problem with your Kerberos Five Config. file!\nContact your "
                             "Administrator."));
    EXPECT_EQ(m_boxes.shown()[1].caption, QStringLiteral("Tavro"));
    EXPECT_EQ(page->configFileEdit()->text(), krb5ConfPath());
    EXPECT_FALSE(stored("config"));
    EXPECT_EQ(profileHandle, nullptr);
}

TEST_F(FileLocationPage, BrowseStartsBesideTheFileInUseAndTakesTheChosenOne)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    const QString chosen = path(QStringLiteral("sub/other.conf"));
    writeBytes(chosen, kConfiguration);
    CKrb5ConfigFileLocation* page = openPage();
    // No file of this name exists in the folder. Browse needs only the folder part to know where
    // to start.
    page->configFileEdit()->setText(path(QStringLiteral("sub/krb5.conf")));
    QString title, directory, name;
    QStringList filters;
    // Registered before the click, since the click does not return until the dialog closes. The
    // values are copied out here because the dialog may be gone by the time they are compared.
    whenModal<CTavroFileDialog>([&](CTavroFileDialog* dialog) {
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        name = dialog->fileNameEdit()->text();
        filters = dialog->nameFilters();
        dialog->selectFile(chosen);
        // accept is public in QDialog, so the call goes through that type and still runs the
        // dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    page->browseConfigButton()->click();
    EXPECT_EQ(title, QStringLiteral("Select the Kerberos Five Config. File"));
    EXPECT_EQ(directory, QDir(path(QStringLiteral("sub"))).absolutePath());
    EXPECT_EQ(name, QStringLiteral("*.*"));
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Kerbereos Five Config. File (.ini)")));
    // Choosing a file only fills the field; it is stored when OK is pressed.
    EXPECT_EQ(page->configFileEdit()->text(), chosen);
    EXPECT_TRUE(ok());
    EXPECT_EQ(stored("config"), chosen);
}

TEST_F(FileLocationPage, ANewTicketFileIsStoredAndUsedAtOnce)
{
    CKrb5ConfigFileLocation* page = openPage();
    const QString cache = QStringLiteral("FILE:") + path(QStringLiteral("new_cc"));
    page->ticketFileEdit()->setText(cache);
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    // The new name has to arrive in three places: the store, the context the program is already
    // running with, and the name read back from the store for later contexts.
    EXPECT_EQ(stored("ccname"), cache);
    EXPECT_EQ(defaultCacheName(), cache);
    EXPECT_EQ(tavro::storedDefaultCacheName(), QFile::encodeName(cache));
}

TEST_F(FileLocationPage, AnEmptyTicketFileDeletesTheStoredOne)
{
    // Puts a value in the store first, so that its absence at the end means a deletion.
    ASSERT_EQ(tavro::WriteRegistryString(QStringLiteral("ccname"), m_initialCache,
                                         QLatin1String(tavro::kKerberos5LocationsKey)),
              0);
    CKrb5ConfigFileLocation* page = openPage();
    page->ticketFileEdit()->clear();
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(stored("ccname"));
    // Just the value goes; the key that held it remains.
    EXPECT_TRUE(userStore().keyExists(QLatin1String(tavro::kKerberos5LocationsKey)));
    // The program's context goes back to the library's own default, not to a cache without a name.
    krb5_context fresh = nullptr;
    // A new context has had no cache name set on it, so it shows what the library would choose by
    // itself.
    ASSERT_EQ(pkrb5_init_context(&fresh), 0);
    EXPECT_EQ(defaultCacheName(), QFile::decodeName(pkrb5_cc_default_name(fresh)));
    pkrb5_free_context(fresh);
    // Rules out a comparison that held only because both names were still the initial one.
    EXPECT_NE(defaultCacheName(), m_initialCache);
}

TEST_F(FileLocationPage, LetterCaseOnlyChangesWriteNothing)
{
    CKrb5ConfigFileLocation* page = openPage();
    QString config = krb5ConfPath();
    // On a file system that tells case apart, KRB5.CONF is no existing file. That no box appears
    // shows that the edit is taken as no change before the existence check is reached.
    config.replace(QStringLiteral("krb5.conf"), QStringLiteral("KRB5.CONF"));
    page->configFileEdit()->setText(config);
    // The whole name goes to upper case, folders included, and still counts as the cache in use.
    page->ticketFileEdit()->setText(m_initialCache.toUpper());
    EXPECT_TRUE(ok());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(stored("config"));
    EXPECT_FALSE(stored("ccname"));
    EXPECT_EQ(defaultCacheName(), m_initialCache);
}

// The sheet closes here, unlike with the ticket option variables, but the edit reaches neither the
// store nor the running context.
TEST_F(FileLocationPage, ATicketFileOfTheSystemEnvironmentIsNotChanged)
{
    ScopedEnv system("KRB5_ENV_CCNAME", QStringLiteral("FILE:/elsewhere"));
    CKrb5ConfigFileLocation* page = openPage();
    page->ticketFileEdit()->setText(QStringLiteral("FILE:") + path(QStringLiteral("new_cc")));
    EXPECT_TRUE(ok());
    EXPECT_EQ(onlyBox(),
              QStringLiteral("OnApply::Ticket file is set in your System'sEnvironment!\nYou must first remove it."));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
    EXPECT_FALSE(stored("ccname"));
    EXPECT_EQ(defaultCacheName(), m_initialCache);
}

// A store that cannot be written keeps the page open with the edit, and the running program on the cache it had:
// the helper library's contexts would go on using the stored one.
TEST_F(FileLocationPage, ATicketFileTheStoreCannotTakeChangesNothing)
{
    const QString storeFile = userStore().fileForKey(QLatin1String(tavro::kKerberos5LocationsKey));
    // A folder in the place of the store's file makes each write to it fail. SetUp has removed any
    // file of that name, so the folder can be made.
    ASSERT_TRUE(QDir().mkpath(storeFile));
    CKrb5ConfigFileLocation* page = openPage();
    const QString cache = QStringLiteral("FILE:") + path(QStringLiteral("new_cc"));
    page->ticketFileEdit()->setText(cache);
    EXPECT_FALSE(ok());
    // Lets the second OK succeed. It comes before the checks, so the store can be written again
    // whatever they find.
    QDir(storeFile).removeRecursively();
    EXPECT_EQ(onlyBox(), QStringLiteral("Failed to set \"ccname\"!"));
    EXPECT_EQ(defaultCacheName(), m_initialCache);
    // The edit survives the failure, so pressing OK again applies it without retyping.
    EXPECT_EQ(page->ticketFileEdit()->text(), cache);
    EXPECT_TRUE(ok());
    EXPECT_EQ(stored("ccname"), cache);
}

TEST_F(FileLocationPage, NoDefaultCacheIsReportedOnceThePageShows)
{
    // Undoes the context SetUp made, to give the page no default cache to find. The null pointer
    // also tells TearDown that there is nothing to free.
    pkrb5_free_context(krb5Context);
    krb5Context = nullptr;
    CKrb5ConfigFileLocation* page = openPage();
    // The report may come after the page has started, so waiting for the start alone is not
    // enough.
    EXPECT_TRUE(waitUntil([&] { return !m_boxes.texts().isEmpty(); }));
    EXPECT_EQ(onlyBox(), QStringLiteral("OnInitDialog::Can't locate Kerberos Five ticket file!"));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
    EXPECT_TRUE(page->ticketFileEdit()->text().isEmpty());
    // The missing default does not lock the field, so the user can still type a ticket file.
    EXPECT_TRUE(page->ticketFileEdit()->isEnabled());
}

// After Apply, tickets got through the helper library, in another process or in this one, go into the new
// cache, and the program's own listing shows them there.
TEST_F(FileLocationPage, TheHelperLibraryFollowsANewTicketFile)
{
    const TestKdc& kdc = TestKdc::shared();
    // Real tickets are needed here, so the test KDC's configuration replaces the one without a
    // working server.
    writeKrb5Conf(readBytes(kdc.krb5Config));
    // A KRB5CCNAME from outside would name a cache of its own and hide whether the stored one is
    // followed.
    ScopedEnv noCache("KRB5CCNAME", QString());
    CKrb5ConfigFileLocation* page = openPage();
    const QString cacheFile = path(QStringLiteral("new_cc"));
    page->ticketFileEdit()->setText(QStringLiteral("FILE:") + cacheFile);
    ASSERT_TRUE(ok());

    QProcess tavro;
    // The child inherits the redirected store and KRB5_CONFIG from this process, which is how it
    // learns of the new ticket file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the display variables the child has no desktop to use, and without KRB5CCNAME only
    // the store can tell it the cache.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KRB5CCNAME"})
        env.remove(QLatin1String(name));
    tavro.setProcessEnvironment(env);
    tavro.start(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro"), {QStringLiteral("-kinit")});
    ASSERT_TRUE(tavro.waitForStarted());
    // The principal and the password go in as one line each. Closing the channel afterwards ends
    // the input, so the child cannot wait for more.
    tavro.write((kdc.userPrincipal + QLatin1Char('\n') + kdc.userPassword + QLatin1Char('\n')).toUtf8());
    tavro.closeWriteChannel();
    // -1 waits without a time limit, so a slow exchange with the KDC does not fail the test.
    ASSERT_TRUE(tavro.waitForFinished(-1));
    EXPECT_EQ(tavro.exitCode(), 0) << tavro.readAllStandardError().constData();
    EXPECT_TRUE(kdc.klist(QStringLiteral("FILE:") + cacheFile)
                    .contains(QStringLiteral("Default principal: ") + kdc.userPrincipal));
    // The old cache file was never created, so nothing went to the cache in use before Apply.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("initial_cc"))));

    TicketInfo info{};
    TicketList* list = nullptr;
    // The listing gets the program's long-lived context, which Apply moved to the new cache. It
    // therefore finds the tickets the other process got.
    EXPECT_EQ(pnot_an_API_TavroKRB5GetTickets(&info, &list, &krb5Context), 0);
    pnot_an_API_TavroFreeTicketList(&list);
    EXPECT_EQ(QString::fromLatin1(info.principal), kdc.userPrincipal);
    EXPECT_EQ(info.state, TICKETS_VALID);

    // The helper's own contexts in this process take the new cache too.
    EXPECT_EQ(pTavro_kdestroy(), 0);
    // The destroy call was given no cache name, so the file's disappearance shows which cache the
    // helper took.
    EXPECT_FALSE(QFile::exists(cacheFile));
}

} // namespace
