// SPDX-License-Identifier: GPL-2.0-or-later
// The expiry monitor: remaining-life bands and their warnings, the status texts of the panes, the title and the
// tray tip, the automatic renewal and its conditions, the tick that waits for its warning box, the rebuild and
// menu requests, and the monitor inside the real window.
#include "tests/view/FakeListing.h"
#include "tests/view/ViewTestSupport.h"

#include "dialogs/CTavroMessageBox.h"
#include "view/CTavroTray.h"
#include "view/CommandIds.h"
#include "view/ExpiryMonitor.h"
#include "view/TimeBand.h"
#include "view/ViewGlobals.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <future>
#include <map>
#include <optional>
#include <thread>

using tavro::Tone;
using tavro::test::FakeListing;

namespace {

/// Friday, January 15, 2027, 08:00 UTC (the tests run with TZ=UTC).
constexpr int64_t kNow = 1'800'000'000;
// The two spaces before the time and the trailing space are part of the expected text, because the
// tests compare whole titles character by character.
const QString kTitleTime = QStringLiteral("Friday, January 15, 2027  08:00 ");
// The title time for a clock at kNow + 60, used where a tick has to read the clock again after its
// warning box is closed.
const QString kTitleTimeAMinuteLater = QStringLiteral("Friday, January 15, 2027  08:01 ");
constexpr const char* kAlice = "alice@EXAMPLE.TEST";
constexpr const char* kBob = "bob@ATHENA.TEST";
// Tells record() to leave renew_till at 0. A renewal limit exactly one second in the past can
// therefore not be asked for through that parameter.
constexpr int kNotRenewable = -1;

// These texts are compared character for character with what reaches showWarning, so the spelling
// here has to change together with the monitor's.
const QString kFive15 = QStringLiteral("Less then 15 minutes left on your Kerberos Five ticket(s)");
const QString kFive10 = QStringLiteral("Less then 10 minutes left on your Kerberos Five ticket(s)");
const QString kFive5 = QStringLiteral("Less then 5 minutes left on your Kerberos Five ticket(s)");
const QString kFour15 = QStringLiteral("Less then 15 minutes left on your Kerberos Four ticket(s)");
const QString kFour10 = QStringLiteral("Less then 10 minutes left on your Kerberos Four ticket(s)");
const QString kFour5 = QStringLiteral("Less then 5 minutes left on your Kerberos Four ticket(s)");

// Kept at namespace scope because useKrb4() is bound through a plain function pointer and can't
// capture a fixture's member. resetMonitoringState() puts it back to 0 before each test.
uint32_t g_useKrb4 = 0;

uint32_t useKrb4()
{
    return g_useKrb4;
}

/// A record issued an hour ago with `left` seconds to go, renewable until `renewablePastNow` seconds from now.
TicketInfo record(const char* principal, int64_t now, int left, int renewablePastNow = kNotRenewable,
                  int state = TICKETS_VALID)
{
    // The lifetime counts from the issue time, so the hour already passed is added to `left`. With
    // 900 left it is 4500 and the end falls at now + 900; with -30 it is 3570 and the end was 30
    // seconds ago. `left` must not go below -3600, or the unsigned lifetime wraps.
    const auto issue = uint32_t(now - 3600);
    TicketInfo info = FakeListing::record(principal, state, issue, uint32_t(3600 + left));
    // renew_till is a span from the issue time, not a point in time: 1200 seconds past now is
    // stored as 4800.
    if (renewablePastNow != kNotRenewable)
        info.renew_till = uint32_t(now + renewablePastNow) - issue;
    return info;
}

/// Every effect of the monitor, written down; the effects that must happen without the ticket lock check that.
struct Effects
{
    // Read by the clock hook at every call, so a test can move the time between ticks and also
    // from inside duringBox or duringRenewal.
    int64_t now = kNow;
    // A pane without an entry was never written. The text cases depend on telling that apart from
    // a pane that was set to an empty text.
    std::map<int, QString> panes;
    QString title;
    // Counts the calls, because a title written twice with the same text would otherwise go
    // unnoticed, and 0 shows that a tick never got as far as the title.
    int titles = 0;
    QString tip;
    QStringList events; ///< tones, boxes and renewals in their order
    QStringList boxes;
    int renewals = 0;
    std::vector<int> commands;
    int menuClears = 0;
    int fits = 0;
    // Runs inside showWarning, while the tick that opened the box is still on the stack. It stands
    // in for what a real box's event loop would deliver.
    std::function<void()> duringBox;
    // Runs inside startRenewal, so a test can finish the renewal before the interrupted tick takes
    // the ticket lock again.
    std::function<void()> duringRenewal;

    // Looks at the calling thread alone, since the hooks run on the thread that ticks. The failure
    // is not fatal, so the effect is still recorded and the test goes on to its own checks.
    static void lockFree(const char* what)
    {
        EXPECT_FALSE(ticketSnapshot.lock.heldByCurrentThread()) << what << " with the ticket lock held";
    }

    // The lambdas keep `this`, so the object must stay at its address and outlive the monitor that
    // receives them.
    ExpiryMonitor::Hooks hooks()
    {
        ExpiryMonitor::Hooks hooks;
        hooks.clock = [this] { return now; };
        hooks.setStatusPane = [this](int pane, const QString& text) { panes[pane] = text; };
        hooks.setTitle = [this](const QString& text) {
            title = text;
            ++titles;
        };
        hooks.setTrayTip = [this](const QString& text) {
            lockFree("the tray tip");
            tip = text;
        };
        // The alarm has to arrive as one call with the complete tone sequence, so each alarm adds
        // a single "tones" entry to the events.
        hooks.soundAlarm = [this](const std::vector<Tone>& tones) {
            lockFree("the alarm");
            EXPECT_EQ(tones, (std::vector<Tone>{{2000, 200}, {200, 200}, {700, 200}}));
            events << QStringLiteral("tones");
        };
        hooks.showWarning = [this](const QString& message) {
            lockFree("the warning box");
            events << QStringLiteral("box");
            boxes << message;
            if (duringBox)
                duringBox();
        };
        // The flag must already be 1 when the hook is called. The hook doesn't clear it, so unless
        // duringRenewal does, the renewal counts as still running in later ticks.
        hooks.startRenewal = [this] {
            lockFree("the renewal");
            EXPECT_EQ(RenewInProgress.load(), 1);
            events << QStringLiteral("renewal");
            ++renewals;
            if (duringRenewal)
                duringRenewal();
        };
        hooks.sendCommand = [this](int command) {
            lockFree("a command");
            commands.push_back(command);
        };
        hooks.clearMenuStateApplied = [this] { ++menuClears; };
        // Takes the request back by clearing LayoutPending; the next AfterMessage then finds
        // nothing to fit.
        hooks.fitTree = [this] {
            ++fits;
            LayoutPending = 0;
        };
        return hooks;
    }
};

// The monitor's state lives in globals shared by all tests of the process. Each fixture calls this
// in SetUp so that no band, warning stage or running renewal is carried over from the test before.
void resetMonitoringState()
{
    ClearTicketSnapshot();
    krb4TimeBand = 0;
    krb5TimeBand = 0;
    krb4WarnStage = 0;
    krb5WarnStage = 0;
    krb4AlarmShown = 0;
    krb5AlarmShown = 0;
    RenewInProgress = 0;
    AutoRenewTickets = 1;
    BeepEnabled = 1;
    WindowHidden = 0;
    LayoutPending = 0;
    // 1 is the gate's resting state; the tests expect to find it there again after a tick, a
    // skipped one included.
    TickGate = 1;
    // Forgets that the present stay in the renewal band has had its automatic renewal. Without
    // this, a test could find its first renewal held back by an earlier test.
    ResetAutoRenewBand();
    g_useKrb4 = 0;
    pTavro_get_default_use_krb4 = &useKrb4;
}

// Drives a monitor without a window: a test puts records into ticketSnapshot, moves the clock in
// m_effects, ticks, and reads what the hooks wrote down.
class ExpiryMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeListing::install();
        resetMonitoringState();
    }

    // Unbinds the function that resetMonitoringState() bound, so that code run after this test
    // doesn't get its Kerberos Four answer from here.
    void TearDown() override { pTavro_get_default_use_krb4 = nullptr; }

    // Both steps belong to one timer event: the tick itself, then the work that follows every
    // message of the view.
    void tick()
    {
        m_monitor.ExpiryTick();
        m_monitor.AfterMessage();
    }

    /// Moves the clock on to where the Kerberos Five tickets have `left` seconds, and ticks.
    void tickAt(int left)
    {
        // Solves end - now = left for now. Tickets recorded with 1000 seconds to go at kNow have
        // 900 left at kNow + 100. A negative `left` puts the clock past their end, and a larger
        // one than at present turns it back.
        m_effects.now = int64_t(ticketSnapshot.krb5.issue_time) + ticketSnapshot.krb5.lifetime - left;
        tick();
    }

    // Must be declared before m_monitor: the monitor's initializer calls hooks() on it, and
    // destruction in reverse order keeps it alive as long as the monitor.
    Effects m_effects;
    ExpiryMonitor m_monitor{m_effects.hooks()};
};

// --- Bands, warnings and their stages ---

struct BandCase
{
    // Selects which protocol's record is filled and checked; the other one stays empty.
    bool krb4;
    int left;
    // The band the monitor stores after the tick, which is 0 for lives outside the bands it keeps.
    TimeBand band;
    // The state the tick writes back into the snapshot, where the record started as TICKETS_VALID.
    int state;
    QString warning; ///< empty: no box
};

// GoogleTest finds this by argument-dependent lookup and prints the sentence for a failed case
// instead of the raw bytes of the struct.
void PrintTo(const BandCase& c, std::ostream* out)
{
    *out << (c.krb4 ? "Kerberos Four" : "Kerberos Five") << " with " << c.left << " s left";
}

class ExpiryMonitorBands : public ExpiryMonitorTest, public testing::WithParamInterface<BandCase>
{
};

TEST_P(ExpiryMonitorBands, RemainingLifeGivesBandStateAndWarning)
{
    const BandCase& c = GetParam();
    // Kerberos Four bands are followed only when its tickets are wanted. Setting this for the
    // Kerberos Five cases changes nothing there, as the Kerberos Four record is empty.
    g_useKrb4 = 1;
    (c.krb4 ? ticketSnapshot.krb4 : ticketSnapshot.krb5) = record(c.krb4 ? kBob : kAlice, kNow, c.left);
    tick();
    const TicketInfo& info = c.krb4 ? ticketSnapshot.krb4 : ticketSnapshot.krb5;
    EXPECT_EQ((c.krb4 ? krb4TimeBand : krb5TimeBand).load(), c.band);
    EXPECT_EQ(info.state, c.state);
    EXPECT_EQ(m_effects.boxes, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
}

// Bands 1 to 6 are those of ComputeTimeBand; the monitor keeps 2 to 5 and puts every other band to 0. An expired
// record keeps the band it had: the expiry warning needs the rebuild's band 1 (see the test after this one).
INSTANTIATE_TEST_SUITE_P(
    Limits, ExpiryMonitorBands,
    testing::Values(
        BandCase{false, 1201, 0, TICKETS_VALID, {}}, BandCase{false, 1200, 5, TICKETS_VALID, {}},
        BandCase{false, 901, 5, TICKETS_VALID, {}}, BandCase{false, 900, 4, TICKETS_EXPIRING, kFive15},
        BandCase{false, 601, 4, TICKETS_EXPIRING, kFive15}, BandCase{false, 600, 3, TICKETS_EXPIRING, kFive10},
        BandCase{false, 301, 3, TICKETS_EXPIRING, kFive10}, BandCase{false, 300, 2, TICKETS_EXPIRING, kFive5},
        BandCase{false, 1, 2, TICKETS_EXPIRING, kFive5}, BandCase{false, 0, 0, TICKETS_EXPIRED, {}},
        BandCase{true, 1200, 0, TICKETS_VALID, {}}, BandCase{true, 900, 4, TICKETS_EXPIRING, kFour15},
        BandCase{true, 600, 3, TICKETS_EXPIRING, kFour10}, BandCase{true, 300, 2, TICKETS_EXPIRING, kFour5}));

// With the band preset to 1 and the stage still 0, the first tick shows the expiry box and moves
// the stage to 1. The second tick finds that stage reached and stays quiet.
TEST_F(ExpiryMonitorTest, ExpiryIsAnnouncedOnceWhenNoStageWasPassed)
{
    ticketSnapshot.krb5 = record(kAlice, kNow, -30);
    krb5TimeBand = 1; // as the rebuild leaves it for expired tickets
    tick();
    tick();
    EXPECT_EQ(m_effects.boxes, QStringList{QStringLiteral("Your Kerberos Five ticket(s) have expired")});
    EXPECT_EQ(krb5WarnStage.load(), 1);
}

TEST_F(ExpiryMonitorTest, KerberosFourTicketsNobodyAskedForAreNotWatched)
{
    // 590 seconds would give band 3 and the ten-minute warning if the tickets were wanted. Here
    // band, state and boxes stay untouched, while the pane still shows the life: 590 / 60 gives 9
    // whole minutes.
    ticketSnapshot.krb4 = record(kBob, kNow, 590);
    tick();
    EXPECT_EQ(krb4TimeBand.load(), 0);
    EXPECT_EQ(ticketSnapshot.krb4.state, TICKETS_VALID);
    EXPECT_TRUE(m_effects.boxes.isEmpty());
    EXPECT_EQ(m_effects.panes[2], QStringLiteral("Kerb-4 Ticket Life: 00:09"));
}

class ExpiryMonitorStages : public ExpiryMonitorTest, public testing::WithParamInterface<bool>
{
};

// The parameter is the alarm option. It may change the tones but not which boxes appear.
TEST_P(ExpiryMonitorStages, FifteenTenAndFiveMinutesEachOnceThenTheExpiryIsNotRepeated)
{
    BeepEnabled = GetParam() ? 1 : 0;
    ticketSnapshot.krb5 = record(kAlice, kNow, 1000);
    // 900, 600 and 290 each enter a new band and warn; 899, 599 and 289 are in the same band as
    // the value before and must not warn again. 0 and -5 are past the end, where the stages
    // already shown keep the expiry box away.
    for (int left : {900, 899, 600, 599, 290, 289, 0, -5})
        tickAt(left);
    EXPECT_EQ(m_effects.boxes, (QStringList{kFive15, kFive10, kFive5}));
    // The tones come before the box each time. Since the box holds the tick until it is closed,
    // the reverse order would sound the alarm too late.
    const QStringList withTones = {QStringLiteral("tones"), QStringLiteral("box"),   QStringLiteral("tones"),
                                   QStringLiteral("box"),   QStringLiteral("tones"), QStringLiteral("box")};
    const QStringList silent = {QStringLiteral("box"), QStringLiteral("box"), QStringLiteral("box")};
    EXPECT_EQ(m_effects.events, GetParam() ? withTones : silent);
    // The stage reaches 1 on expiry even though no expiry box was shown.
    EXPECT_EQ(krb5WarnStage.load(), 1);
    EXPECT_EQ(m_effects.panes[1], QStringLiteral("Kerb-5: Expired Ticket(s)"));
}

INSTANTIATE_TEST_SUITE_P(Alarm, ExpiryMonitorStages, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// 290 seconds puts Kerberos Five in band 2 and 590 puts Kerberos Four in band 3. Both messages go
// into one box, joined by a newline, with one alarm, and each protocol's shown flag is set.
TEST_F(ExpiryMonitorTest, BothProtocolsDueShareOneBoxKerberosFiveFirst)
{
    g_useKrb4 = 1;
    ticketSnapshot.krb5 = record(kAlice, kNow, 290);
    ticketSnapshot.krb4 = record(kBob, kNow, 590);
    tick();
    EXPECT_EQ(m_effects.boxes, QStringList{kFive5 + QLatin1Char('\n') + kFour10});
    EXPECT_EQ(m_effects.events, (QStringList{QStringLiteral("tones"), QStringLiteral("box")}));
    EXPECT_EQ(krb5AlarmShown.load(), 1);
    EXPECT_EQ(krb4AlarmShown.load(), 1);
}

// --- Status panes, title and tray tip ---

struct TextCase
{
    // Also becomes the test's name through the generator below, so it must be unique and consist
    // of letters, digits and underscores.
    const char* name;
    bool hidden;
    bool krb5Available;
    std::optional<int> krb5Left; ///< no value: no tickets
    std::optional<int> krb4Left;
    std::optional<QString> pane1; ///< no value: the pane is left alone
    std::optional<QString> pane2;
    QString title;
    QString tip;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExpiryMonitorTexts : public ExpiryMonitorTest, public testing::WithParamInterface<TextCase>
{
};

TEST_P(ExpiryMonitorTexts, PanesTitleAndTip)
{
    const TextCase& c = GetParam();
    // Replaces the binding made in SetUp to choose whether Kerberos Five is available. It resets
    // the fake listings but not ticketSnapshot, which is filled next.
    FakeListing::install(true, c.krb5Available);
    WindowHidden = c.hidden ? 1 : 0;
    if (c.krb5Left)
        ticketSnapshot.krb5 = record(kAlice, kNow, *c.krb5Left);
    if (c.krb4Left)
        ticketSnapshot.krb4 = record(kBob, kNow, *c.krb4Left);
    tick();
    // count() has to come first: operator[] would insert an empty text and make an untouched pane
    // look written.
    EXPECT_EQ(m_effects.panes.count(1) ? std::optional(m_effects.panes[1]) : std::nullopt, c.pane1);
    EXPECT_EQ(m_effects.panes.count(2) ? std::optional(m_effects.panes[2]) : std::nullopt, c.pane2);
    EXPECT_EQ(m_effects.title, c.title);
    EXPECT_EQ(m_effects.tip, c.tip);
}

// Built from kTitleTime during static initialization, which follows the order of definition within
// a source file. It must stay below kTitleTime and above the cases that copy it.
const QString kVisibleTitle = QStringLiteral("Tavro - ") + kTitleTime;

// Lives are cut to whole minutes: 3700 seconds is 1 h 1 min 40 s and reads 01:01. Hours don't wrap
// at a day, so 90000 seconds reads 25:00. Below a minute the visible form says "< 1 min", the
// hidden one 00:00. While hidden, the lives move to the title and the panes are left alone, except
// that a missing Kerberos Five is still written to pane 1. The tip speaks of Kerberos Four when
// Kerberos Five is not available.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExpiryMonitorTexts,
    testing::Values(
        TextCase{"UnderAMinute",
                 false,
                 true,
                 59,
                 {},
                 QStringLiteral("Kerb-5 Ticket Life: < 1 min"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: [Kerb-5 Ticket Life: < 1 min] - [alice@EXAMPLE.TEST]")},
        TextCase{"OneMinute",
                 false,
                 true,
                 60,
                 {},
                 QStringLiteral("Kerb-5 Ticket Life: 00:01"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: [Kerb-5 Ticket Life: 00:01] - [alice@EXAMPLE.TEST]")},
        TextCase{"AnHourAndAMinute",
                 false,
                 true,
                 3700,
                 {},
                 QStringLiteral("Kerb-5 Ticket Life: 01:01"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: [Kerb-5 Ticket Life: 01:01] - [alice@EXAMPLE.TEST]")},
        TextCase{"NoTickets",
                 false,
                 true,
                 {},
                 {},
                 QStringLiteral("Kerb-5: No Tickets"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: Kerb-5 No Tickets")},
        TextCase{"Expired",
                 false,
                 true,
                 -1,
                 {},
                 QStringLiteral("Kerb-5: Expired Ticket(s)"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: [Kerb-5: Expired Ticket(s)] - [alice@EXAMPLE.TEST]")},
        TextCase{"KerberosFourExpired",
                 false,
                 true,
                 {},
                 -1,
                 QStringLiteral("Kerb-5: No Tickets"),
                 QStringLiteral("Kerb-4: Expired Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: Kerb-5 No Tickets")},
        TextCase{"KerberosFiveMissing",
                 false,
                 false,
                 {},
                 {},
                 QStringLiteral("Kerb-5: Not Available"),
                 QStringLiteral("Kerb-4: No Tickets"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: Kerb-4 No Tickets")},
        TextCase{"KerberosFiveMissingFourValid",
                 false,
                 false,
                 {},
                 3700,
                 QStringLiteral("Kerb-5: Not Available"),
                 QStringLiteral("Kerb-4 Ticket Life: 01:01"),
                 kVisibleTitle,
                 QStringLiteral("Tavro: [Kerb-4 Ticket Life: 01:01] - [bob@ATHENA.TEST]")},
        TextCase{"HiddenNoTickets",
                 true,
                 true,
                 {},
                 {},
                 {},
                 {},
                 QStringLiteral("Tavro - [Kerb-5: 00:00 Left] - [Kerb-4: 00:00 Left] - [] - ") + kTitleTime,
                 QStringLiteral("Tavro: Kerb-5 No Tickets")},
        TextCase{"HiddenAnHourAndAMinute",
                 true,
                 true,
                 3700,
                 {},
                 {},
                 {},
                 QStringLiteral("Tavro - [Kerb-5: 01:01 Left] - [Kerb-4: 00:00 Left] - [alice@EXAMPLE.TEST] - ") +
                     kTitleTime,
                 QStringLiteral("Tavro: [Kerb-5: 01:01 Left] - [alice@EXAMPLE.TEST]")},
        TextCase{"HiddenADayAndMore",
                 true,
                 true,
                 90000,
                 59,
                 {},
                 {},
                 QStringLiteral("Tavro - [Kerb-5: 25:00 Left] - [Kerb-4: 00:00 Left] - [alice@EXAMPLE.TEST] - ") +
                     kTitleTime,
                 QStringLiteral("Tavro: [Kerb-5: 25:00 Left] - [alice@EXAMPLE.TEST]")},
        TextCase{"HiddenKerberosFiveMissing",
                 true,
                 false,
                 {},
                 3700,
                 QStringLiteral("Kerb-5: Not Available"),
                 {},
                 QStringLiteral("Tavro - [Kerb-5: Not Available] - [Kerb-4: 01:01 Left] - [] - ") + kTitleTime,
                 QStringLiteral("Tavro: [Kerb-4: 01:01 Left] - [bob@ATHENA.TEST]")}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// --- Automatic renewal ---

struct RenewalCase
{
    const char* name;
    int left;
    // Seconds from now to the renewal limit, as record() takes it, and not the renew_till value
    // itself.
    int renewablePastNow;
    int autoRenew;
    // The flag's value before the first tick; 1 stands for a renewal somebody else has started.
    int renewInProgress;
    bool renews;
};

void PrintTo(const RenewalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExpiryMonitorRenewal : public ExpiryMonitorTest, public testing::WithParamInterface<RenewalCase>
{
};

// The second tick runs at the same time with the same tickets, so every condition on the tickets
// still holds. As no duringRenewal is set, RenewInProgress stays 1 after a start, and the count
// must not grow.
TEST_P(ExpiryMonitorRenewal, StartsOnlyUnderItsConditionsAndOnce)
{
    const RenewalCase& c = GetParam();
    AutoRenewTickets = c.autoRenew;
    RenewInProgress = c.renewInProgress;
    ticketSnapshot.krb5 = record(kAlice, kNow, c.left, c.renewablePastNow);
    tick();
    tick();
    EXPECT_EQ(m_effects.renewals, c.renews ? 1 : 0);
    // The monitor's own counter has to agree with the calls that really reached the hook.
    EXPECT_EQ(m_monitor.renewalsRequested(), m_effects.renewals);
    // The tick goes on after starting it, with the lock taken again.
    EXPECT_EQ(m_effects.title, kVisibleTitle);
    EXPECT_FALSE(ticketSnapshot.lock.heldByCurrentThread());
}

// Two limits are closed in on from both sides. The life must lie in band 5, 901 to 1200 seconds,
// so 900 and 1201 fail. The renewal limit must be more than 1200 seconds away: 1201 renews, 1200
// does not.
INSTANTIATE_TEST_SUITE_P(Conditions, ExpiryMonitorRenewal,
                         testing::Values(RenewalCase{"Band5Lowest", 901, 1201, 1, 0, true},
                                         RenewalCase{"Band5Highest", 1200, 7200, 1, 0, true},
                                         RenewalCase{"RenewableExactly1200", 901, 1200, 1, 0, false},
                                         RenewalCase{"AboveTheBand", 1201, 7200, 1, 0, false},
                                         RenewalCase{"BelowTheBand", 900, 7200, 1, 0, false},
                                         RenewalCase{"OptionOff", 901, 7200, 0, 0, false},
                                         RenewalCase{"NotRenewable", 901, kNotRenewable, 1, 0, false},
                                         RenewalCase{"OneAlreadyRunning", 901, 7200, 1, 1, false}),
                         [](const testing::TestParamInfo<RenewalCase>& info) { return std::string(info.param.name); });

struct ExpiredFourCase
{
    const char* name;
    uint32_t useKrb4;
    int renewablePastNow;
    bool renews;
};

class ExpiryMonitorExpiredFour : public ExpiryMonitorTest, public testing::WithParamInterface<ExpiredFourCase>
{
};

// Kerberos Five has 36000 seconds left, far above the renewal band, so a renewal seen here comes
// from the expired Kerberos Four tickets. It still needs renewable Kerberos Five tickets.
TEST_P(ExpiryMonitorExpiredFour, ExpiredKerberosFourTicketsAreRenewedWhenWanted)
{
    const ExpiredFourCase& c = GetParam();
    g_useKrb4 = c.useKrb4;
    ticketSnapshot.krb5 = record(kAlice, kNow, 36000, c.renewablePastNow);
    ticketSnapshot.krb4 = record(kBob, kNow, -10);
    // A renewal that is over before the monitor has the lock again: the helper brings both protocols' tickets.
    m_effects.duringRenewal = [this, &c] {
        // Taking the lock works here because the monitor has let go of it before calling the hook.
        TicketLocker locker(ticketSnapshot.lock);
        ticketSnapshot.krb5 = record(kAlice, m_effects.now, 36000, c.renewablePastNow);
        ticketSnapshot.krb4 = record(kBob, m_effects.now, 36000);
        RenewInProgress = 0;
    };
    tick();
    EXPECT_EQ(m_effects.renewals, c.renews ? 1 : 0);
    // 36000 seconds reads 10:00, which shows that the same tick continues with the renewed record
    // and not with what it had read before the renewal.
    EXPECT_EQ(m_effects.panes[2],
              c.renews ? QStringLiteral("Kerb-4 Ticket Life: 10:00") : QStringLiteral("Kerb-4: Expired Tickets"));
    // A renewal within the tick leaves no trace of the expiry. Without one the stage goes to 1,
    // also in the case where Kerberos Four is not wanted.
    EXPECT_EQ(krb4WarnStage.load(), c.renews ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpiryMonitorExpiredFour,
                         testing::Values(ExpiredFourCase{"Wanted", 1, 7200, true},
                                         ExpiredFourCase{"NotWanted", 0, 7200, false},
                                         ExpiredFourCase{"FiveNotRenewable", 1, kNotRenewable, false}),
                         [](const testing::TestParamInfo<ExpiredFourCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ExpiryMonitorTest, ARenewalOverBeforeTheTickGoesOnIsNotStartedAgainInTheSameTick)
{
    // The renewal is done before the monitor has the lock again, but the Kerberos Four tickets stay expired.
    g_useKrb4 = 1;
    ticketSnapshot.krb5 = record(kAlice, kNow, 36000, 86400);
    ticketSnapshot.krb4 = record(kBob, kNow, -10);
    // With the flag cleared and the Kerberos Four record still expired, all conditions for a
    // renewal hold again when the tick resumes. From the fifth call on the flag stays 1, which
    // ends a repetition and leaves a count that fails the check.
    m_effects.duringRenewal = [this] {
        // Past a few, the monitor would go on for ever: stop it so that the count below tells.
        if (m_effects.renewals < 5)
            RenewInProgress = 0;
    };
    tick();
    EXPECT_EQ(m_effects.renewals, 1);
    EXPECT_EQ(m_effects.panes[2], QStringLiteral("Kerb-4: Expired Tickets"));
}

/// What RenewOrReacquire's success leaves: the tickets renewed with `lifetime`, the renewal over.
std::function<void()> renewedWithLifetime(Effects& effects, uint32_t lifetime)
{
    // The returned function refers to `effects`, so it must not outlive it. It reads the clock
    // when it runs, not when it is made: the new tickets have exactly `lifetime` seconds left at
    // that moment.
    return [&effects, lifetime] {
        TicketLocker locker(ticketSnapshot.lock);
        ticketSnapshot.krb5.issue_time = uint32_t(effects.now);
        ticketSnapshot.krb5.lifetime = lifetime;
        // Counted from the new issue time, so the tickets stay renewable well beyond the 1200
        // seconds an automatic renewal asks for.
        ticketSnapshot.krb5.renew_till = 86400;
        ticketSnapshot.krb5.state = TICKETS_VALID;
        RenewInProgress = 0;
    };
}

TEST_F(ExpiryMonitorTest, ARenewalThatLeavesTicketsInTheRenewalBandIsNotRepeated)
{
    // Tickets that live 1100 seconds are in the renewal band as soon as they are issued, and again after each
    // renewal, which keeps their lifetime.
    ticketSnapshot.krb5 = record(kAlice, kNow, 1100, 86400);
    m_effects.duringRenewal = renewedWithLifetime(m_effects, 1100);
    tick();
    ASSERT_EQ(m_effects.renewals, 1);
    // The life falls from 1099 to 1090 seconds, in the band all the time, and RenewInProgress is
    // back at 0. What holds further renewals back is the monitor's memory of having renewed in
    // this band.
    for (int i = 0; i < 10; ++i) {
        m_effects.now += 1;
        tick();
    }
    EXPECT_EQ(m_effects.renewals, 1);

    // A get, import or renewal by the user lets the new tickets be renewed when their time comes.
    ResetAutoRenewBand();
    tick();
    EXPECT_EQ(m_effects.renewals, 2);

    // Out of the band by the time running on, and in it again with new tickets of the user's.
    tickAt(900);
    // The second pair of parentheses runs the effect at once, outside a renewal, as if the user
    // had got new tickets. They have 1100 seconds left, so the next tick meets the band afresh.
    renewedWithLifetime(m_effects, 1100)();
    tick();
    EXPECT_EQ(m_effects.renewals, 3);
}

// The renewal gives 3600 seconds, above the band. The tick at 1201 sees the tickets outside it,
// which frees the next renewal, and 1200 is the first second back inside.
TEST_F(ExpiryMonitorTest, ARenewalThatLiftsTicketsOutOfTheBandLetsTheNextOneCome)
{
    ticketSnapshot.krb5 = record(kAlice, kNow, 1100, 86400);
    m_effects.duringRenewal = renewedWithLifetime(m_effects, 3600);
    tick();
    ASSERT_EQ(m_effects.renewals, 1);
    tickAt(1201);
    tickAt(1200);
    EXPECT_EQ(m_effects.renewals, 2);
}

// --- The tick's lock, its gate, and what follows every message ---

TEST_F(ExpiryMonitorTest, ATickFindingTheLockTakenIsSkipped)
{
    // With 290 seconds left, a tick that got the lock would write panes, title and tip and open a
    // box, so the empty effects below are down to the lock.
    ticketSnapshot.krb5 = record(kAlice, kNow, 290);
    std::promise<void> taken;
    std::promise<void> done;
    // The lock has to be held by another thread for the tick to find it taken. The two promises
    // fix the order: `taken` keeps the tick from running too early, `done` keeps the lock held
    // until it is over.
    std::thread holder([&] {
        TicketLocker locker(ticketSnapshot.lock);
        taken.set_value();
        done.get_future().wait();
    });
    taken.get_future().wait();
    // The tick must return without waiting: the holder lets go only after the next line, so a
    // blocking tick would hang here. Until the join below, no fatal assertion may leave the test,
    // as destroying a joinable thread ends the program.
    tick();
    done.set_value();
    holder.join();

    EXPECT_TRUE(m_effects.panes.empty());
    EXPECT_EQ(m_effects.titles, 0);
    // A tip that was never set is a null string; one set to an empty text need not be, so isNull()
    // is the stricter check.
    EXPECT_TRUE(m_effects.tip.isNull());
    EXPECT_TRUE(m_effects.boxes.isEmpty());
    // A skipped tick doesn't count towards the next rebuild either.
    EXPECT_EQ(m_monitor.rebuildCounter(), 0);
    EXPECT_EQ(TickGate.load(), 1);
}

TEST_F(ExpiryMonitorTest, WhileTheWarningBoxIsOpenFurtherTicksDoNothing)
{
    ticketSnapshot.krb5 = record(kAlice, kNow, 900);
    ticketSnapshot.krb4 = record(kBob, kNow, 36000);
    int nestedTicks = 0;
    // Called from within the outer tick's showWarning. If a nested tick opened a box as well, it
    // would come back in here and recurse, so the gate is what ends this.
    m_effects.duringBox = [&] {
        // The box's event loop delivers the next timer events into the monitor.
        m_effects.now += 60;
        for (int i = 0; i < 3; ++i) {
            tick();
            ++nestedTicks;
        }
        // Title, tip and rebuild count come after the box in a tick. Zero here shows that the
        // nested ticks did nothing and the outer one is still waiting.
        EXPECT_EQ(m_effects.titles, 0);
        EXPECT_TRUE(m_effects.tip.isNull());
        EXPECT_EQ(m_monitor.rebuildCounter(), 0);
    };
    tick();
    EXPECT_EQ(nestedTicks, 3);
    EXPECT_EQ(m_effects.boxes, QStringList{kFive15});
    // Once the box is closed the tick goes on, with the time as it is then.
    EXPECT_EQ(m_effects.titles, 1);
    EXPECT_EQ(m_effects.title, QStringLiteral("Tavro - ") + kTitleTimeAMinuteLater);
    // Four ticks were delivered, but the three nested ones are not counted.
    EXPECT_EQ(m_monitor.rebuildCounter(), 1);
    EXPECT_EQ(TickGate.load(), 1);
    // 840 seconds are left now, still the fifteen-minute band, so the open gate brings a new title
    // but no second box.
    tick();
    EXPECT_EQ(m_effects.boxes, QStringList{kFive15});
    EXPECT_EQ(m_effects.titles, 2);
}

// The clock stands still throughout, so the requests depend on the number of ticks and not on the
// time. 36000 seconds left and no renewal limit keep warnings and renewals out of the way.
TEST_F(ExpiryMonitorTest, RebuildEverySixtyTicksMenuStateEveryThirdLayoutWhenChanged)
{
    ticketSnapshot.krb5 = record(kAlice, kNow, 36000);
    for (int i = 1; i <= 120; ++i) {
        tick();
        if (i == 59) {
            EXPECT_TRUE(m_effects.commands.empty());
        } else if (i == 60) {
            EXPECT_EQ(m_effects.commands, std::vector<int>{ID_UPDATE_DISPLAY});
        }
    }
    EXPECT_EQ(m_effects.commands, (std::vector<int>{ID_UPDATE_DISPLAY, ID_UPDATE_DISPLAY}));
    // 120 ticks with one request every third tick.
    EXPECT_EQ(m_effects.menuClears, 40);
    EXPECT_EQ(m_effects.fits, 0);

    // Not only after ticks: any message of the view finds the layout changed.
    LayoutPending = 1;
    m_monitor.AfterMessage();
    EXPECT_EQ(m_effects.fits, 1);
    m_monitor.AfterMessage();
    EXPECT_EQ(m_effects.fits, 1);
    // The two extra AfterMessage calls follow tick 120 directly and must not send its rebuild
    // command a second time.
    EXPECT_EQ(m_effects.commands.size(), 2u);
}

// --- In the real window ---

class ExpiryMonitorWindow : public testing::Test
{
protected:
    // The fakes are bound and the globals reset before the window exists, so the view never lists
    // real tickets. The clock is put in before a test shows the frame.
    void SetUp() override
    {
        FakeListing::install();
        resetMonitoringState();
        m_window.create();
        m_window.view->setClock([this] { return m_now.load(); });
    }

    void TearDown() override { pTavro_get_default_use_krb4 = nullptr; }

    // Sets what the listing will answer, not the snapshot: the record reaches the monitor when the
    // view lists its tickets. To be called before the frame is shown.
    void listKerberosFive(int left)
    {
        FakeListing::current().krb5.record = record(kAlice, m_now, left);
        FakeListing::current().krb5.tickets = {{"krbtgt/EXAMPLE.TEST@EXAMPLE.TEST"}};
    }

    // Searches the top-level widgets because the warning box has no parent to look it up from.
    // Boxes that exist but are not visible are passed over.
    static CTavroMessageBox* openWarningBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<CTavroMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

    // Counts instead of stopping at the first, so that a second box opened by a nested tick would
    // be noticed.
    static int openWarningBoxes()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<CTavroMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    }

    // Declared before m_window so that it is destroyed after the window, whose clock reads it.
    std::atomic<int64_t> m_now{kNow};
    tavro::test::MainWindowFixture m_window;
};

TEST_F(ExpiryMonitorWindow, TheViewsTimerWritesPaneTitleAndTip)
{
    // 3700 seconds lies above the warning bands, so no box interrupts the timer's ticks.
    listKerberosFive(3700);
    m_window.frame->show();
    QLabel* pane = m_window.frame->statusPane(1);
    ASSERT_TRUE(tavro::test::waitUntil([&] { return pane->text() == QStringLiteral("Kerb-5 Ticket Life: 01:01"); }));
    EXPECT_EQ(m_window.frame->statusPane(2)->text(), QStringLiteral("Kerb-4: No Tickets"));
    EXPECT_EQ(m_window.frame->windowTitle(), kVisibleTitle);
    EXPECT_EQ(m_window.view->tray()->tip(),
              QStringLiteral("Tavro: [Kerb-5 Ticket Life: 01:01] - [alice@EXAMPLE.TEST]"));
    EXPECT_EQ(pane->minimumWidth(), 130);
    EXPECT_EQ(m_window.frame->statusPane(2)->minimumWidth(), 130);
}

TEST_F(ExpiryMonitorWindow, TheWarningBoxHoldsTheMonitorUntilItIsClosed)
{
    listKerberosFive(900);
    const QString titleBefore = m_window.frame->windowTitle();

    // The box runs its own event loop inside the tick: what happens meanwhile comes from a timer.
    bool closed = false;
    QString message;
    bool modalWithoutOwner = false;
    int boxesWhileOpen = 0;
    QString titleWhileOpen;
    // Receiver of the connection. It is declared after the variables the lambda refers to, so it
    // is destroyed before them and the connection ends with it.
    QObject context;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, &context, [&] {
        CTavroMessageBox* box = openWarningBox();
        if (!box)
            return;
        // Everything about the box is read before the click, since the box may be gone once it is
        // closed.
        message = box->message();
        modalWithoutOwner = box->isModal() && !box->parentWidget();
        // Time runs on, and ticks that come while the box is open find the monitor busy.
        m_now = kNow + 60;
        // Called directly instead of waiting for the view's timer, so that ticks are certain to
        // arrive while the box is open.
        for (int i = 0; i < 2; ++i) {
            m_window.view->expiryMonitor().ExpiryTick();
            m_window.view->expiryMonitor().AfterMessage();
        }
        boxesWhileOpen = openWarningBoxes();
        titleWhileOpen = m_window.frame->windowTitle();
        // Closes the box and so lets the waiting tick go on. The timer is stopped afterwards so
        // that this runs for one box only.
        box->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        closed = true;
        user.stop();
    });
    user.start(10);
    m_window.frame->show();

    const QString titleAfter = QStringLiteral("Tavro - ") + kTitleTimeAMinuteLater;
    // The later minute can appear in the title only when the tick goes on after the box, because
    // the ticks sent while it was open must leave the title as it was.
    ASSERT_TRUE(tavro::test::waitUntil([&] { return closed && m_window.frame->windowTitle() == titleAfter; }));
    EXPECT_EQ(message, kFive15);
    EXPECT_TRUE(modalWithoutOwner);
    EXPECT_EQ(CTavroMessageBox::timeoutMs(), 100000);
    EXPECT_EQ(boxesWhileOpen, 1);
    EXPECT_EQ(titleWhileOpen, titleBefore);
    EXPECT_EQ(openWarningBoxes(), 0);
    EXPECT_EQ(krb5AlarmShown.load(), 1);
}

// Qt by default ends the event loop when the last visible top-level window is closed. With the
// frame hidden that window is the warning box, and the program in the tray must survive its
// closing.
TEST_F(ExpiryMonitorWindow, AWarningWhileTheWindowIsInTheTrayLeavesTheProgramRunning)
{
    listKerberosFive(900);
    m_window.frame->show();
    // Hidden into the tray: the warning box is then the only window on the screen.
    WindowHidden = 1;
    m_window.frame->hide();

    QObject context;
    bool closed = false;
    QTimer poll;
    // Works in two steps: first it closes the box, then on a later timeout, with no box visible
    // and the gate back at 1, it asks for the exit.
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        if (CTavroMessageBox* box = openWarningBox()) {
            box->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            closed = true;
        } else if (closed && TickGate.load() == 1) {
            // The tick is over; an event loop that is still running gets to this.
            QTimer::singleShot(0, &context, [] { QCoreApplication::exit(7); });
            poll.stop();
        }
    });
    poll.start(10);
    // 7 can only come from the exit call above; a loop ended by the closing of the last window
    // returns 0.
    EXPECT_EQ(QCoreApplication::exec(), 7) << "the event loop ended when the warning box closed";
    EXPECT_TRUE(closed);
}

} // namespace
