// SPDX-License-Identifier: GPL-2.0-or-later
// One background acquisition attempt with the real helper library, each case against a realm of its own (so that
// the KDC's log tells whether it was probed, and the KDC can be stopped): import, dialog, renewal and re-import as
// the tickets and the logon session have it. The helper's dialogs are counted and cancelled as they show.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "app/BackgroundAcquisition.h"
#include "app/HelperReasons.h"
#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QTimer>

#include <atomic>
#include <thread>

using tavro::RegistryStore;
using tavro::test::clickButton;
using tavro::test::KerberosEnvironment;
using tavro::test::PrivateKdc;
using tavro::test::TestKdc;

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

bool waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QTest::qWait(5);
    return true;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The Kerberos 5 record as the helper library lists the default cache now.
TicketInfo freshKrb5Record()
{
    TicketLocker locker(ticketSnapshot.lock);
    RefreshTicketSnapshot();
    return ticketSnapshot.krb5;
}

/// The helper's get-tickets dialogs as they show: what each looked like, then cancelled.
class DialogCounter
{
public:
    struct Seen
    {
        QString title;
        QWidget* owner;
    };

    DialogCounter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("KinitDialog"))
                    continue;
                m_seen.push_back({dialog->windowTitle(), dialog->parentWidget()});
                clickButton(dialog, QDialogButtonBox::Cancel);
            }
        });
        m_timer.start();
    }
    const std::vector<Seen>& seen() const { return m_seen; }

private:
    QTimer m_timer;
    std::vector<Seen> m_seen;
};

enum class Before { None, Renewable, NotRenewable, Expired, Imported };
enum class After { None, LogonTickets, Renewed, Unchanged };

struct AttemptCase
{
    const char* what;
    Before tickets;
    bool logonTickets;
    int lsaImported;
    bool kdcRunning;
    // What the attempt did:
    int dialogs;
    int probes;                ///< as the KDC logged them; not counted with the KDC stopped
    const char* renewalReason; ///< what the helper said of a failed renewal; null: no renewal failed
    After after;
    int lsaImportedAfter;
};

void PrintTo(const AttemptCase& c, std::ostream* out)
{
    *out << c.what;
}

class BackgroundAcquisition : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tavro::test::widgetApplication();
        InstallTicketLockCheck();
        // Logon-session support is on when a logon-session cache is named; each test names its own in the settings.
        ASSERT_EQ(BindStartupLibraries(LibraryFiles::installed(), QStringLiteral("FILE:/nonexistent"), nullptr), 1);
    }

    void SetUp() override
    {
        ClearTicketSnapshot();
        lsaImported = 0;
        m_logonCache = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
        ASSERT_TRUE(
            RegistryStore::currentUser().setString(kSettingsKey, QStringLiteral("LogonSessionCache"), m_logonCache));
    }

    void TearDown() override
    {
        // The next case has a realm and a cache of its own, which a context made now would not see.
        if (krb5Context) {
            pkrb5_free_context(krb5Context);
            krb5Context = nullptr;
        }
        RegistryStore::currentUser().deleteValue(kSettingsKey, QStringLiteral("LogonSessionCache"));
    }

    const TestKdc& kdc() const { return m_realm.kdc(); }

    void kinit(const QString& cache, const QStringList& options)
    {
        ASSERT_TRUE(kdc().kinit(kdc().userPrincipal, kdc().userPassword, cache, options));
    }

    /// Requests for tickets of the probe's principal that the KDC logged.
    int probesLogged() const
    {
        int count = 0;
        for (const QByteArray& line : fileBytes(kdc().directory + QStringLiteral("/krb5kdc.log")).split('\n')) {
            if (line.contains("AS_REQ") && line.contains("KERBEROS-KDC-PROBE@"))
                ++count;
        }
        return count;
    }

    /// Runs `work` on a thread of its own, as the watch would, while the window thread serves its dialogs.
    /// Returns what the helper library said meanwhile of failed calls.
    QString onWorker(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        QString reasons;
        std::thread worker([&] {
            HelperReasons collected;
            work();
            reasons = collected.text();
            done = true;
        });
        waitUntil([&] { return done.load(); });
        worker.join();
        return reasons;
    }

    PrivateKdc m_realm{QStringLiteral("ACQUIRE.TEST")};
    KerberosEnvironment m_krb5{m_realm.kdc()};
    QString m_logonCache;
    QWidget m_mainWindow;
};

class AcquisitionAttempt : public BackgroundAcquisition, public testing::WithParamInterface<AttemptCase>
{
};

TEST_P(AcquisitionAttempt, FollowsTheTicketsAndTheLogonSession)
{
    const AttemptCase& c = GetParam();
    switch (c.tickets) {
    case Before::None:
        break;
    case Before::Renewable:
        kinit(m_krb5.cacheName(),
              {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("1d")});
        break;
    case Before::NotRenewable:
    case Before::Imported:
        kinit(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
        break;
    case Before::Expired:
        kinit(m_krb5.cacheName(),
              {QStringLiteral("-l"), QStringLiteral("2s"), QStringLiteral("-r"), QStringLiteral("1d")});
        break;
    }
    if (c.logonTickets)
        kinit(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    const TicketInfo before = freshKrb5Record();
    const QByteArray cacheBefore = fileBytes(m_krb5.cachePath());
    // Renewed tickets carry a later issue only once the KDC's clock has passed the first one's;
    // the short ones expire once it has passed their end.
    if (c.tickets == Before::Renewable || c.tickets == Before::Expired) {
        const qint64 until = qint64(before.issue_time) + (c.tickets == Before::Expired ? before.lifetime : 0);
        tavro::test::waitUntilTheKdcClockPasses(std::time_t(until));
    }
    if (!c.kdcRunning)
        m_realm.stop();
    lsaImported = c.lsaImported;
    const tavro::StopSignal stop;

    DialogCounter dialogs;
    const QString reasons = onWorker([&] { AcquireTickets(&m_mainWindow, stop); });

    ASSERT_EQ(int(dialogs.seen().size()), c.dialogs) << reasons.toStdString();
    for (const DialogCounter::Seen& seen : dialogs.seen()) {
        EXPECT_EQ(seen.title, QStringLiteral("Initialize Ticket"));
        EXPECT_EQ(seen.owner, &m_mainWindow);
    }
    if (c.kdcRunning) {
        EXPECT_EQ(probesLogged(), c.probes);
    }
    if (c.renewalReason) {
        EXPECT_TRUE(reasons.contains(QLatin1String(c.renewalReason))) << reasons.toStdString();
    } else {
        EXPECT_FALSE(reasons.contains(QStringLiteral("renew"), Qt::CaseInsensitive)) << reasons.toStdString();
    }
    EXPECT_EQ(lsaImported.load(), c.lsaImportedAfter);

    const TicketInfo after = freshKrb5Record();
    switch (c.after) {
    case After::None:
        EXPECT_EQ(after.state, TICKETS_NONE);
        EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
        break;
    case After::LogonTickets:
        EXPECT_EQ(QString::fromLocal8Bit(after.principal), kdc().userPrincipal);
        EXPECT_NEAR(after.lifetime, 7200, tavro::test::kClockSlack);
        break;
    case After::Renewed:
        EXPECT_GT(after.issue_time, before.issue_time);
        EXPECT_EQ(after.issue_time + after.renew_till, before.issue_time + before.renew_till);
        break;
    case After::Unchanged:
        EXPECT_EQ(fileBytes(m_krb5.cachePath()), cacheBefore);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcquisitionAttempt,
    testing::Values(
        // No tickets, and the logon session has some: imported, without asking the KDC.
        AttemptCase{"no_tickets_imports", Before::None, true, 0, true, 0, 0, nullptr, After::LogonTickets, 1},
        AttemptCase{"no_tickets_nothing_to_import", Before::None, false, 0, true, 1, 1, nullptr, After::None, 0},
        AttemptCase{"no_tickets_no_kdc", Before::None, false, 0, false, 0, 0, nullptr, After::None, 0},
        // Tickets of a password: renewed, even with a logon session that could supply others.
        AttemptCase{"renewable_tickets_renewed", Before::Renewable, true, 0, true, 0, 1, nullptr, After::Renewed, 0},
        AttemptCase{"tickets_not_renewable", Before::NotRenewable, false, 0, true, 1, 1, "are not renewable",
                    After::Unchanged, 0},
        // Expired tickets are tickets: the renewal is tried before the dialog.
        AttemptCase{"expired_tickets", Before::Expired, false, 0, true, 1, 1, "expired tickets cannot be renewed",
                    After::Unchanged, 0},
        AttemptCase{"imported_earlier_reimported_without_kdc", Before::Imported, true, 1, false, 0, 0, nullptr,
                    After::LogonTickets, 1},
        AttemptCase{"password_tickets_no_kdc", Before::NotRenewable, true, 0, false, 0, 0, nullptr, After::Unchanged,
                    0}),
    [](const testing::TestParamInfo<AttemptCase>& info) { return std::string(info.param.what); });

// The program is ending: an attempt that was under way opens no dialog any more.
TEST_F(BackgroundAcquisition, NoDialogOpensAfterTheStop)
{
    tavro::StopSignal stop;
    stop.stop();

    DialogCounter dialogs;
    onWorker([&] { AutoInitThread(nullptr, &m_mainWindow, stop); });
    onWorker([&] { AcquireTickets(&m_mainWindow, stop); });

    EXPECT_TRUE(dialogs.seen().empty());
    // The start-up attempt got as far as the probe, which the KDC answered.
    EXPECT_EQ(probesLogged(), 1);
}

} // namespace
