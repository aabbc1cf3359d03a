// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos Four Properties sheet over the real Kerberos 4 and helper libraries, with a settings store of the
// test's own: what the page shows, what the environment and the administrator's lock make read-only, what
// Apply stores or refuses, and that the library then answers with the new locations.
#include "tests/support/SheetTestSupport.h"

#include "krb4config/CKrb4ConfigFileLocation.h"
#include "krb4config/CKrb4Properties.h"
#include "platform/CTavroFileDialog.h"
#include "platform/HelpViewer.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using tavro::MessageRequest;
using tavro::RegistryStore;
using tavro::test::child;
using tavro::test::readBytes;
using tavro::test::ScopedEnv;
using tavro::test::waitUntil;
using tavro::test::whenModal;
using tavro::test::withFileSizeLimit;
using tavro::test::writeBytes;

namespace {

const QString kKey = QString::fromLatin1(tavro::kKerberos4Key);
const QString kTicketFileRefusal = QStringLiteral("OnApply::Ticket file is set in your System's                        "
                                                  "Environment!\nYou must first remove it.");
const QString kConfigNotice = QStringLiteral("One or more Configuration file locations are set in your computer's "
                                             "environment!\nTo edit, remove all of them from the environment.");
const QString kTicketNotice =
    QStringLiteral("Ticket file name is set in your computer's environment!\nTo edit, remove it from the environment.");

/// Every box as "caption: text", so that a failure shows them all.
std::vector<std::string> said(const QList<MessageRequest>& boxes)
{
    std::vector<std::string> texts;
    for (const MessageRequest& box : boxes)
        texts.push_back((box.caption + QStringLiteral(": ") + box.text).toStdString());
    return texts;
}

std::string caption(const char* caption, const QString& text)
{
    return caption + std::string(": ") + text.toStdString();
}

QString libraryPath(int (*query)(char*, size_t*))
{
    char buffer[260] = {};
    size_t size = sizeof buffer;
    return query(buffer, &size) ? QString::fromLocal8Bit(buffer) : QStringLiteral("<none>");
}

class Krb4FileLocations : public tavro::test::SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // A store of the test's own, so that tests running at once never share one.
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", path(QStringLiteral("config"))));
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", path(QStringLiteral("machine"))));
        for (const char* name : {"KRB4_KRB.CONF", "KRB4_KRB.REALMS", "KRBTKFILE"})
            m_env.push_back(std::make_unique<ScopedEnv>(name, QString()));
        // The page's asking for the ticket file puts the library back to its own choice; so does the end of a test.
        pkrb_set_tkt_string(nullptr);
    }

    void TearDown() override
    {
        m_sheet.reset();
        pkrb_set_tkt_string(nullptr);
        m_env.clear();
        SheetTest::TearDown();
    }

    void setEnv(const char* name, const QString& value) { m_env.push_back(std::make_unique<ScopedEnv>(name, value)); }
    /// The fixture names the test's folder in KRB4_CONFIG; without it the stored locations count.
    void withoutKrb4Config() { setEnv("KRB4_CONFIG", QString()); }

    static void store(const char* name, const QString& text)
    {
        ASSERT_TRUE(RegistryStore::currentUser().setString(kKey, QLatin1String(name), text));
    }
    static std::optional<QString> stored(const char* name)
    {
        return RegistryStore::currentUser().stringValue(kKey, QLatin1String(name));
    }
    static QString storeFile() { return RegistryStore::currentUser().fileForKey(kKey); }

    /// Stores three locations in the test's folder, as a user would have chosen them before.
    void storeLocations()
    {
        store("krb.conf", path(QStringLiteral("conf/KRB.CON")));
        store("krb.realms", path(QStringLiteral("conf/KRBREALM.CON")));
        store("ticketfile", path(QStringLiteral("tkt/ticket")));
    }

    /// Opens the sheet as the view does, and waits until the page is on screen with its first messages said.
    CKrb4ConfigFileLocation* openSheet()
    {
        m_sheet = std::make_unique<CKrb4Properties>();
        m_sheet->show();
        CKrb4ConfigFileLocation* page = m_sheet->fileLocationPage();
        waitUntil([page] { return page->hasStarted(); });
        return page;
    }

    QLineEdit* field(const char* name) { return child<QLineEdit>(m_sheet.get(), name); }
    QPushButton* button(const char* name) { return child<QPushButton>(m_sheet.get(), name); }
    QLabel* label(const char* name) { return child<QLabel>(m_sheet.get(), name); }

    std::unique_ptr<CKrb4Properties> m_sheet;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(Krb4FileLocations, ShowsTheLocationsTheLibraryUsesWithEveryControlsText)
{
    withoutKrb4Config();
    storeLocations();
    openSheet();

    EXPECT_EQ(m_sheet->windowTitle(), QStringLiteral("Kerberos Four Properties"));
    ASSERT_EQ(m_sheet->tabWidget()->count(), 1);
    EXPECT_EQ(m_sheet->tabWidget()->tabText(0), QStringLiteral("Client File Location"));
    EXPECT_EQ(child<QGroupBox>(m_sheet.get(), "ticketFileGroupBox")->title(), QStringLiteral("Ticket File"));
    EXPECT_EQ(child<QGroupBox>(m_sheet.get(), "configFilesGroupBox")->title(),
              QStringLiteral("Configuration File(s) Path"));
    EXPECT_EQ(label("ticketFileLabel")->text(), QStringLiteral("Name:"));
    EXPECT_EQ(label("configPathLabel")->text(), QStringLiteral("Config.:"));
    EXPECT_EQ(label("realmsPathLabel")->text(), QStringLiteral("Realms:"));
    EXPECT_EQ(button("browseConfigButton")->text(), QStringLiteral("Browse"));
    EXPECT_EQ(button("browseRealmsButton")->text(), QStringLiteral("Browse"));
    EXPECT_EQ(label("ticketEnvironmentLabel")->text(), kTicketNotice);
    EXPECT_EQ(label("configEnvironmentLabel")->text(), kConfigNotice);

    EXPECT_EQ(field("ticketFileEdit")->text(), path(QStringLiteral("tkt/ticket")));
    EXPECT_EQ(field("configPathEdit")->text(), path(QStringLiteral("conf/KRB.CON")));
    EXPECT_EQ(field("realmsPathEdit")->text(), path(QStringLiteral("conf/KRBREALM.CON")));
    // Filling the fields is no edit of the user's.
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
    EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));

    // OK without an edit stores nothing.
    const QByteArray before = readBytes(storeFile());
    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(readBytes(storeFile()), before);
}

// Each variable locks the fields whose location it decides, whatever the store says, and shows why.
TEST_F(Krb4FileLocations, EnvironmentMakesItsFieldsReadOnlyWithItsNotice)
{
    struct Case
    {
        const char* variable; ///< null: none set
        bool configLocked;
        bool ticketLocked;
    };
    const Case cases[] = {
        {"KRB4_KRB.REALMS", true, false}, {"KRB4_KRB.CONF", true, false}, {"KRB4_CONFIG", true, false},
        {"KRBTKFILE", false, true},       {nullptr, false, false},
    };
    withoutKrb4Config();
    storeLocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "none");
        std::optional<ScopedEnv> variable;
        const QString value = path(QStringLiteral("environment"));
        if (c.variable)
            variable.emplace(c.variable, value);
        openSheet();
        for (const char* name : {"configPathEdit", "realmsPathEdit"})
            EXPECT_EQ(field(name)->isEnabled(), !c.configLocked) << name;
        for (const char* name : {"browseConfigButton", "browseRealmsButton"})
            EXPECT_EQ(button(name)->isEnabled(), !c.configLocked) << name;
        EXPECT_EQ(label("configEnvironmentLabel")->isVisible(), c.configLocked);
        EXPECT_EQ(field("ticketFileEdit")->isEnabled(), !c.ticketLocked);
        EXPECT_EQ(label("ticketEnvironmentLabel")->isVisible(), c.ticketLocked);
        // The fields show what the library uses, which is what the environment names.
        const QString expectedTicketFile = c.ticketLocked ? value : path(QStringLiteral("tkt/ticket"));
        EXPECT_EQ(field("ticketFileEdit")->text(), expectedTicketFile);
        if (c.variable && QLatin1String(c.variable) == QLatin1String("KRB4_KRB.CONF")) {
            EXPECT_EQ(field("configPathEdit")->text(), value);
        }
        if (c.variable && QLatin1String(c.variable) == QLatin1String("KRB4_CONFIG")) {
            EXPECT_EQ(field("realmsPathEdit")->text(), QDir(value).filePath(QStringLiteral("KRBREALM.CON")));
        }
        EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));
        m_sheet.reset();
    }
}

// The administrator's lock in the machine-wide store fixes the configuration files' locations, not the ticket file.
TEST_F(Krb4FileLocations, MachineLockMakesTheConfigurationFieldsReadOnly)
{
    withoutKrb4Config();
    storeLocations();
    RegistryStore administrator({path(QStringLiteral("machine/Vexa"))}, true);
    ASSERT_TRUE(
        administrator.setDword(QStringLiteral("Software\\Vexa\\TicketHelper"), QStringLiteral("LockFileLocations"), 1));
    ASSERT_EQ(pTavro_get_lock_file_locations(), 1u);

    openSheet();
    EXPECT_FALSE(field("configPathEdit")->isEnabled());
    EXPECT_FALSE(field("realmsPathEdit")->isEnabled());
    EXPECT_FALSE(button("browseConfigButton")->isEnabled());
    EXPECT_FALSE(button("browseRealmsButton")->isEnabled());
    EXPECT_TRUE(label("configEnvironmentLabel")->isVisible());
    EXPECT_TRUE(field("ticketFileEdit")->isEnabled());
    EXPECT_FALSE(label("ticketEnvironmentLabel")->isVisible());
    EXPECT_EQ(field("configPathEdit")->text(), path(QStringLiteral("conf/KRB.CON")));
}

TEST_F(Krb4FileLocations, EmptyingTheConfigurationFieldDeletesItsValue)
{
    withoutKrb4Config();
    storeLocations();
    openSheet();
    field("configPathEdit")->clear();
    EXPECT_TRUE(m_sheet->applyButton()->isEnabled());
    m_sheet->applyButton()->click();

    EXPECT_EQ(stored("krb.conf"), std::nullopt);
    EXPECT_EQ(stored("krb.realms"), path(QStringLiteral("conf/KRBREALM.CON")));
    EXPECT_EQ(stored("ticketfile"), path(QStringLiteral("tkt/ticket")));
    EXPECT_FALSE(readBytes(storeFile()).contains("krb.conf"));
    EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));
    EXPECT_TRUE(m_sheet->isVisible());
}

// Locations that differ only in letter case count as the same: nothing is written for them.
TEST_F(Krb4FileLocations, ALetterCaseChangeWritesNothing)
{
    withoutKrb4Config();
    storeLocations();
    const QByteArray before = readBytes(storeFile());
    openSheet();
    for (const char* name : {"configPathEdit", "realmsPathEdit", "ticketFileEdit"})
        field(name)->setText(field(name)->text().toUpper());
    EXPECT_TRUE(m_sheet->applyButton()->isEnabled());
    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(readBytes(storeFile()), before);
    EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));
}

// A ticket file named by KRBTKFILE is refused at every apply and never stored; the configuration files before it
// are stored all the same, and OK still closes the sheet.
TEST_F(Krb4FileLocations, TicketFileFromTheEnvironmentIsRefusedAtEveryApply)
{
    withoutKrb4Config();
    setEnv("KRBTKFILE", path(QStringLiteral("environment-ticket")));
    openSheet();
    // Nothing says where the configuration files are: that the page said so is not this test's business.
    m_boxes.clear();
    ASSERT_EQ(field("ticketFileEdit")->text(), path(QStringLiteral("environment-ticket")));
    field("ticketFileEdit")->setText(path(QStringLiteral("other-ticket")));
    field("realmsPathEdit")->setText(path(QStringLiteral("KRBREALM.CON")));
    m_sheet->applyButton()->click();
    // A further edit makes Apply available again; the ticket file is still refused.
    field("ticketFileEdit")->setText(path(QStringLiteral("third-ticket")));
    ASSERT_TRUE(m_sheet->applyButton()->isEnabled());
    m_sheet->applyButton()->click();
    m_sheet->okButton()->click();

    const std::string refusal = caption("Error", kTicketFileRefusal);
    EXPECT_EQ(said(m_boxes.shown()), (std::vector<std::string>{refusal, refusal, refusal}));
    EXPECT_EQ(m_boxes.shown().value(0).icon, tavro::MessageIcon::Error);
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(stored("ticketfile"), std::nullopt);
    EXPECT_EQ(stored("krb.realms"), path(QStringLiteral("KRBREALM.CON")));
}

// Each Browse fills its own field with the full path of the file chosen, starting in the folder of the path shown.
TEST_F(Krb4FileLocations, BrowseFillsItsOwnField)
{
    struct Case
    {
        const char* button;
        const char* title;
        const char* filled;
        const char* untouched;
        const char* value;
    };
    const Case cases[] = {
        {"browseRealmsButton", "Select KRBREALM.CON Location", "realmsPathEdit", "configPathEdit", "krb.realms"},
        {"browseConfigButton", "Select KRB.CON Location", "configPathEdit", "realmsPathEdit", "krb.conf"},
    };
    withoutKrb4Config();
    storeLocations();
    QDir().mkpath(path(QStringLiteral("conf")));
    const QString chosen = path(QStringLiteral("chosen.con"));
    writeBytes(chosen, "EXAMPLE.TEST\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        openSheet();
        const QString untouched = field(c.untouched)->text();
        QString title;
        QString startFolder;
        QString startName;
        bool okAtStart = true;
        whenModal<CTavroFileDialog>([&](CTavroFileDialog* dialog) {
            title = dialog->windowTitle();
            startFolder = dialog->directory().absolutePath();
            startName = dialog->fileNameEdit()->text();
            okAtStart = dialog->okButton()->isEnabled();
            dialog->fileNameEdit()->setText(chosen);
            waitUntil([dialog] { return dialog->okButton()->isEnabled(); });
            dialog->okButton()->click();
        });
        button(c.button)->click();

        EXPECT_EQ(title, QLatin1String(c.title));
        EXPECT_EQ(startFolder, path(QStringLiteral("conf")));
        EXPECT_EQ(startName, QStringLiteral("*.*"));
        EXPECT_FALSE(okAtStart);
        EXPECT_EQ(field(c.filled)->text(), chosen);
        EXPECT_EQ(field(c.untouched)->text(), untouched);
        EXPECT_TRUE(m_sheet->applyButton()->isEnabled());
        m_sheet->okButton()->click();
        EXPECT_EQ(stored(c.value), chosen);
        EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));
        storeLocations();
    }
}

// A value the store cannot take is reported by its name, and the values after it are stored all the same.
TEST_F(Krb4FileLocations, AFailedWriteIsReportedAndTheOtherValuesAreStillWritten)
{
    withoutKrb4Config();
    openSheet();
    m_boxes.clear();
    const QString longPath = path(QString(200, QLatin1Char('c')));
    const QString realms = QStringLiteral("/r/KRBREALM.CON");
    const QString ticket = QStringLiteral("/t/ticket");
    // Files may grow as large as the store file holding the two short values, which is too small for the long one.
    RegistryStore scratch({path(QStringLiteral("scratch"))}, true);
    ASSERT_TRUE(scratch.setString(kKey, QStringLiteral("krb.realms"), realms));
    ASSERT_TRUE(scratch.setString(kKey, QStringLiteral("ticketfile"), ticket));
    const qsizetype limit = QFileInfo(scratch.fileForKey(kKey)).size();
    ASSERT_GT(limit, 0);
    ASSERT_LT(limit, longPath.size());

    field("configPathEdit")->setText(longPath);
    field("realmsPathEdit")->setText(realms);
    field("ticketFileEdit")->setText(ticket);
    const std::string result = withFileSizeLimit(limit, [&] {
        m_sheet->okButton()->click();
        std::string text;
        for (const std::string& box : said(m_boxes.shown()))
            text += box + "\n";
        for (const char* name : {"krb.conf", "krb.realms", "ticketfile"})
            text += std::string(name) + "=" + stored(name).value_or(QStringLiteral("<none>")).toStdString() + "\n";
        text += m_sheet->isVisible() ? "open" : "closed";
        return text;
    });
    EXPECT_EQ(result, "Error: Failed to set \"Krb.conf\"!\n"
                      "krb.conf=<none>\n"
                      "krb.realms=/r/KRBREALM.CON\n"
                      "ticketfile=/t/ticket\n"
                      "closed");
}

// What Apply stores is what the Kerberos 4 library answers from then on, and what the page shows next time.
TEST_F(Krb4FileLocations, TheLibraryAnswersTheNewLocationsAfterApply)
{
    withoutKrb4Config();
    openSheet();
    m_boxes.clear();
    const QString conf = path(QStringLiteral("new/KRB.CON"));
    const QString realms = path(QStringLiteral("new/KRBREALM.CON"));
    const QString ticket = path(QStringLiteral("new/ticket"));
    for (auto [name, text] :
         {std::pair{"configPathEdit", conf}, {"realmsPathEdit", realms}, {"ticketFileEdit", ticket}}) {
        field(name)->clear();
        QTest::keyClicks(field(name), text);
    }
    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());

    EXPECT_EQ(libraryPath(pkrb_get_krbconf2), conf);
    EXPECT_EQ(libraryPath(pkrb_get_krbrealm2), realms);
    EXPECT_EQ(QString::fromLocal8Bit(ptkt_string()), ticket);

    openSheet();
    EXPECT_EQ(field("configPathEdit")->text(), conf);
    EXPECT_EQ(field("realmsPathEdit")->text(), realms);
    EXPECT_EQ(field("ticketFileEdit")->text(), ticket);
    EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));
}

// Without a known location the page says so once it is on screen, one box per file, and not before.
TEST_F(Krb4FileLocations, MissingConfigurationFilesAreSaidWhenThePageIsOnScreen)
{
    if (QFile::exists(QStringLiteral("/etc/KRB.CON")) || QFile::exists(QStringLiteral("/etc/KRBREALM.CON")))
        GTEST_SKIP() << "this machine has Kerberos 4 files of its own in /etc";
    withoutKrb4Config();
    CKrb4Properties sheet;
    sheet.fileLocationPage()->create();
    EXPECT_TRUE(m_boxes.shown().isEmpty()) << testing::PrintToString(said(m_boxes.shown()));

    openSheet();
    EXPECT_EQ(said(m_boxes.shown()),
              (std::vector<std::string>{"Tavro: OnInitDialog::Can't locate configuration file: KRB.CON.",
                                        "Tavro: OnInitDialog::Can't locate configuration file: KRBREALM.CON."}));
    EXPECT_TRUE(field("configPathEdit")->text().isEmpty());
    EXPECT_TRUE(field("realmsPathEdit")->text().isEmpty());
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
}

const char* noTicketFile()
{
    return "";
}

TEST_F(Krb4FileLocations, AnUnknownTicketFileIsSaidAsThePageOpens)
{
    const auto realTicketFile = ptkt_string;
    ptkt_string = &noTicketFile;
    openSheet();
    ptkt_string = realTicketFile;
    ASSERT_FALSE(m_boxes.shown().isEmpty());
    EXPECT_EQ(said(m_boxes.shown()).front(), "Error: OnInitDialog::Can't locate ticket file: TICKET.KRB");
    EXPECT_TRUE(field("ticketFileEdit")->text().isEmpty());
}

TEST_F(Krb4FileLocations, HelpShowsTheSheetsPage)
{
    openSheet();
    m_sheet->helpButton()->click();
    tavro::HelpViewer* help = tavro::HelpViewer::instance();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->findChild<QTextBrowser*>()->source(),
              tavro::HelpViewer::pageForContext(tavro::HelpKerberosFourProperties));
    help->hide();
}

} // namespace
