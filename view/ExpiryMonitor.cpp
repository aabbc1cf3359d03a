// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/ExpiryMonitor.h"

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "dialogs/CTavroMessageBox.h"
#include "platform/DesktopNotifications.h"
#include "view/CMainFrame.h"
#include "view/CTavroTray.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/TimeBand.h"
#include "view/ViewGlobals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <clocale>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <memory>
#include <mutex>

std::atomic<int> AutoRenewBandHeld{0};

void ResetAutoRenewBand()
{
    AutoRenewBandHeld = 0;
}

namespace {

/// No automatic renewal while the tickets have this much or less of their renewable time left.
constexpr int32_t kRenewableReserve = 1200;
/// The band of 901 to 1200 seconds left, in which Kerberos Five tickets are renewed automatically.
constexpr TimeBand kRenewalBand = 5;

QString twoDigits(int32_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

/// The texts of one protocol.
struct ProtocolTexts
{
    const char* notAvailable;
    const char* noTickets;
    const char* expired;
    const char* left;
    const char* lifeUnderAMinute;
    const char* life;
    const char* expiredWarning;
    const char* fiveMinutes;
    const char* tenMinutes;
    const char* fifteenMinutes;
};

const ProtocolTexts kKrb5Texts = {
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5: Not Available"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5: No Tickets"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5: Expired Ticket(s)"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5: %1:%2 Left"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5 Ticket Life: < 1 min"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-5 Ticket Life: %1:%2"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Your Kerberos Five ticket(s) have expired"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 5 minutes left on your Kerberos Five ticket(s)"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 10 minutes left on your Kerberos Five ticket(s)"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 15 minutes left on your Kerberos Five ticket(s)"),
};

const ProtocolTexts kKrb4Texts = {
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4: Not Available"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4: No Tickets"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4: Expired Tickets"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4: %1:%2 Left"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4 Ticket Life: < 1 min"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Kerb-4 Ticket Life: %1:%2"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Your Kerberos Four ticket(s) have expired"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 5 minutes left on your Kerberos Four ticket(s)"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 10 minutes left on your Kerberos Four ticket(s)"),
    QT_TRANSLATE_NOOP("ExpiryMonitor", "Less then 15 minutes left on your Kerberos Four ticket(s)"),
};

/// The monitoring state of one protocol.
struct ProtocolState
{
    std::atomic<int32_t>& band;
    std::atomic<int>& warnStage;
    std::atomic<int>& alarmShown;
};

/**
 * Bands 2 to 4 of one protocol: the record is expiring, and the warning and its stage follow the band. A new
 * stage lets the warning be shown again; nothing resets the stage, so an expiry after a stage was passed is
 * not announced a second time.
 */
void expiringBand(TimeBand band, TicketInfo& record, const ProtocolState& state, const ProtocolTexts& texts,
                  QString& warning)
{
    record.state = TICKETS_EXPIRING;
    switch (band) {
    case 2:
        if (state.warnStage == 3)
            state.alarmShown = 0;
        state.warnStage = 2;
        warning = ExpiryMonitor::tr(texts.fiveMinutes);
        break;
    case 3:
        warning = ExpiryMonitor::tr(texts.tenMinutes);
        if (state.warnStage == 0)
            state.alarmShown = 0;
        state.warnStage = 3;
        break;
    default:
        warning = ExpiryMonitor::tr(texts.fifteenMinutes);
        break;
    }
}

void expiredRecord(const ProtocolState& state, const ProtocolTexts& texts, QString& warning)
{
    warning = ExpiryMonitor::tr(texts.expiredWarning);
    if (state.warnStage == 0)
        state.alarmShown = 0;
    state.warnStage = 1;
}

/// The status text of a record's remaining life; empty when its state has a text of its own.
QString lifeText(const TicketInfo& record, const ProtocolTexts& texts)
{
    const int32_t left = secondsLeft.load();
    const QString hours = twoDigits(left / 3600);
    const QString minutes = twoDigits((left / 60) % 60);
    if (WindowHidden.load())
        return ExpiryMonitor::tr(texts.left).arg(hours, minutes);
    if (record.state != TICKETS_VALID && record.state != TICKETS_EXPIRING)
        return QString();
    if (left < 60)
        return ExpiryMonitor::tr(texts.lifeUnderAMinute);
    return ExpiryMonitor::tr(texts.life).arg(hours, minutes);
}

bool dueWarning(const ProtocolState& state)
{
    const int32_t band = state.band.load();
    return band >= 1 && band <= 4 && state.alarmShown.load() == 0;
}

const ProtocolState kKrb5State{krb5TimeBand, krb5WarnStage, krb5AlarmShown};
const ProtocolState kKrb4State{krb4TimeBand, krb4WarnStage, krb4AlarmShown};

std::mutex g_starterMutex;
std::function<void(CTavroView&)> g_starter;

} // namespace

void SetAutoRenewalStarter(std::function<void(CTavroView& view)> starter)
{
    std::lock_guard<std::mutex> lock(g_starterMutex);
    g_starter = std::move(starter);
}

/// The texts of one tick, kept across the passes it makes after starting a renewal.
struct ExpiryMonitor::Pass
{
    QString krb5Status;
    QString krb4Status;
    QString krb5Warning;
    QString krb4Warning;
    /// One renewal per tick: one that is over before the pass is made again may leave its reason in place.
    bool renewed = false;
};

ExpiryMonitor::ExpiryMonitor(Hooks hooks) : m_hooks(std::move(hooks)) {}

ExpiryMonitor::~ExpiryMonitor() = default;

ExpiryMonitor::Hooks ExpiryMonitor::viewHooks(CTavroView& view)
{
    Hooks hooks;
    hooks.clock = [&view] { return view.now(); };
    hooks.setStatusPane = [&view](int pane, const QString& text) {
        if (auto* frame = qobject_cast<CMainFrame*>(view.window())) {
            if (QLabel* label = frame->statusPane(pane))
                label->setText(text);
        }
    };
    hooks.setTitle = [&view](const QString& title) {
        if (auto* frame = qobject_cast<CMainFrame*>(view.window()))
            frame->setWindowTitle(title);
    };
    hooks.setTrayTip = [&view](const QString& tip) {
        if (CTavroTray* tray = view.tray())
            tray->SetTrayTip(tip);
    };
    // The tones play while the box is up rather than before it: the window thread does not stop for them.
    auto player = std::make_shared<tavro::TonePlayer>();
    hooks.soundAlarm = [player](const std::vector<tavro::Tone>& tones) { player->play(tones); };
    hooks.showWarning = [](const QString& message) {
        CheckTicketLockFree("show a warning box");
        // Owned by the desktop whether the main window is shown or hidden in the tray: a box of its own, which
        // must not end the program when it closes while it is the only window on the screen.
        CTavroMessageBox box(nullptr, message, kExpiryWarningTimeoutMs);
        box.setAttribute(Qt::WA_QuitOnClose, false);
        box.exec();
    };
    // Made at the first warning that is due while the window is hidden: until then the bus is not touched.
    auto notifications = std::make_shared<QPointer<tavro::DesktopNotifications>>();
    hooks.notifyDesktop = [&view, notifications](const QString& message) {
        const QWidget* frame = view.window();
        if (!WindowHidden.load() && frame && frame->isVisible() && !frame->isMinimized())
            return;
        if (!*notifications) {
            *notifications = new tavro::DesktopNotifications(&view);
            QObject::connect(*notifications, &tavro::DesktopNotifications::getTicketsInvoked, &view, [&view] {
                // A ticket dialog or a warning box already open is brought forward rather than joined by another.
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    modal->raise();
                    modal->activateWindow();
                    return;
                }
                view.postCommand(ID_GET_TICKETS);
            });
        }
        (*notifications)->notify(tr("Tavro Warning"), message);
    };
    hooks.startRenewal = [&view] {
        std::function<void(CTavroView&)> starter;
        {
            std::lock_guard<std::mutex> lock(g_starterMutex);
            starter = g_starter;
        }
        if (starter)
            starter(view);
        else
            qDebug("Tavro: an automatic renewal is due, but none can be started yet");
    };
    hooks.sendCommand = [&view](int command) { view.sendCommand(command); };
    hooks.clearMenuStateApplied = [&view] { view.clearMenuStateApplied(); };
    hooks.fitTree = [&view] { view.FitTree(); };
    return hooks;
}

QString ExpiryMonitor::titleTime(int64_t time)
{
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local = {};
    if (!::localtime_r(&seconds, &local))
        return QString();
    // The names of days and months as the title always had them, whatever the user's locale.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char text[128];
    const size_t length = ::strftime_l(text, sizeof text, "%A, %B %d, %Y  %H:%M ", &local, cLocale);
    return QString::fromLatin1(text, qsizetype(length));
}

bool ExpiryMonitor::mayRenew(const Pass& pass, int64_t now) const
{
    if (pass.renewed)
        return false;
    const TicketInfo& krb5 = ticketSnapshot.krb5;
    if (krb5.state == TICKETS_NONE || krb5.state == TICKETS_EXPIRED)
        return false;
    if (!AutoRenewTickets.load() || RenewInProgress.load() || AutoRenewBandHeld.load())
        return false;
    if (krb5.renew_till == 0)
        return false;
    // The renewable time left, with the records' 32-bit arithmetic.
    const auto renewableLeft =
        static_cast<int32_t>(krb5.issue_time + krb5.renew_till - static_cast<uint32_t>(static_cast<uint64_t>(now)));
    return renewableLeft > kRenewableReserve;
}

void ExpiryMonitor::startRenewal(Pass& pass)
{
    pass.renewed = true;
    RenewInProgress = 1;
    AutoRenewBandHeld = 1;
    ticketSnapshot.lock.release();
    ++m_renewalsRequested;
    m_hooks.startRenewal();
}

void ExpiryMonitor::checkKrb5(Pass& pass, int64_t now)
{
    TicketInfo& record = ticketSnapshot.krb5;
    if (!hKrb5Lib) {
        AutoRenewBandHeld = 0;
        pass.krb5Status = tr(kKrb5Texts.notAvailable);
        m_hooks.setStatusPane(1, pass.krb5Status);
        return;
    }
    UpdateTicketTime(record, now);
    bool inRenewalBand = false;
    switch (record.state) {
    case TICKETS_NONE:
        pass.krb5Status = tr(kKrb5Texts.noTickets);
        break;
    case TICKETS_EXPIRED:
        pass.krb5Status = tr(kKrb5Texts.expired);
        secondsLeft = 0;
        expiredRecord(kKrb5State, kKrb5Texts, pass.krb5Warning);
        break;
    default: {
        const TimeBand band = ComputeTimeBand(record, secondsLeft.load());
        krb5TimeBand = band;
        if (band >= 2 && band <= 4)
            expiringBand(band, record, kKrb5State, kKrb5Texts, pass.krb5Warning);
        else if (band == kRenewalBand)
            inRenewalBand = true;
        else
            krb5TimeBand = 0;
        break;
    }
    }
    // Out of the renewal band, by a renewal that lifted the tickets out of it or by the time that ran on.
    if (!inRenewalBand)
        AutoRenewBandHeld = 0;

    const QString life = lifeText(record, kKrb5Texts);
    if (!life.isEmpty())
        pass.krb5Status = life;
    if (!WindowHidden.load())
        m_hooks.setStatusPane(1, pass.krb5Status);
}

bool ExpiryMonitor::checkKrb4(Pass& pass, int64_t now)
{
    TicketInfo& record = ticketSnapshot.krb4;
    if (!hKrb4Lib) {
        pass.krb4Status = tr(kKrb4Texts.notAvailable);
        m_hooks.setStatusPane(2, pass.krb4Status);
        return true;
    }
    UpdateTicketTime(record, now);
    const auto wanted = [] { return pTavro_get_default_use_krb4 && pTavro_get_default_use_krb4() != 0; };
    switch (record.state) {
    case TICKETS_NONE:
        pass.krb4Status = tr(kKrb4Texts.noTickets);
        break;
    case TICKETS_EXPIRED:
        // Expired Kerberos Four tickets the user wants are a reason to renew as well.
        if (wanted() && mayRenew(pass, now)) {
            startRenewal(pass);
            return false;
        }
        pass.krb4Status = tr(kKrb4Texts.expired);
        expiredRecord(kKrb4State, kKrb4Texts, pass.krb4Warning);
        secondsLeft = 0;
        break;
    default:
        if (wanted()) {
            const TimeBand band = ComputeTimeBand(record, secondsLeft.load());
            krb4TimeBand = band;
            if (band >= 2 && band <= 4)
                expiringBand(band, record, kKrb4State, kKrb4Texts, pass.krb4Warning);
            else
                krb4TimeBand = 0;
        }
        break;
    }

    const QString life = lifeText(record, kKrb4Texts);
    if (!life.isEmpty())
        pass.krb4Status = life;
    if (!WindowHidden.load())
        m_hooks.setStatusPane(2, pass.krb4Status);
    return true;
}

bool ExpiryMonitor::runLocked(Pass& pass, int64_t now)
{
    for (;;) {
        checkKrb5(pass, now);
        bool renewing = !checkKrb4(pass, now);
        if (!renewing && krb5TimeBand.load() == kRenewalBand && mayRenew(pass, now)) {
            startRenewal(pass);
            renewing = true;
        }
        if (!renewing)
            return true;
        // The renewal runs on; this pass is made again on the records as they are now, without a second one.
        if (!ticketSnapshot.lock.tryAcquire(TicketLock::kPeriodicWait))
            return false;
        now = m_hooks.clock();
    }
}

void ExpiryMonitor::ExpiryTick()
{
    // While an earlier tick waits for its warning box, the box's event loop may deliver another tick (Qt holds
    // back only the next event of the timer whose handler is running, not those of any other way in).
    if (TickGate.fetch_sub(1) - 1 != 0) {
        TickGate.fetch_add(1);
        return;
    }
    struct OpenGate
    {
        ~OpenGate() { TickGate.fetch_add(1); }
    } openGate;

    if (!ticketSnapshot.lock.tryAcquire(TicketLock::kPeriodicWait))
        return;
    int64_t now = m_hooks.clock();
    Pass pass;
    if (!runLocked(pass, now))
        return;

    const bool krb5Due = dueWarning(kKrb5State);
    const bool krb4Due = dueWarning(kKrb4State);
    if (krb5Due || krb4Due) {
        // A protocol without a text of its own this tick (Kerberos Four tickets nobody asked for) adds no line.
        QStringList lines;
        if (krb5Due) {
            if (!pass.krb5Warning.isEmpty())
                lines << pass.krb5Warning;
            krb5AlarmShown = 1;
        }
        if (krb4Due) {
            if (!pass.krb4Warning.isEmpty())
                lines << pass.krb4Warning;
            krb4AlarmShown = 1;
        }
        ticketSnapshot.lock.release();
        if (!lines.isEmpty()) {
            const QString message = lines.join(QLatin1Char('\n'));
            if (m_hooks.notifyDesktop)
                m_hooks.notifyDesktop(message);
            if (BeepEnabled.load())
                m_hooks.soundAlarm(kExpirationAlarm);
            m_hooks.showWarning(message);
        }
        if (!ticketSnapshot.lock.tryAcquire(TicketLock::kPeriodicWait))
            return;
        now = m_hooks.clock();
    }

    const QString time = titleTime(now);
    const QString krb5Principal = PrincipalOf(ticketSnapshot.krb5);
    if (WindowHidden.load())
        m_hooks.setTitle(
            tr("Tavro - [%1] - [%2] - [%3] - %4").arg(pass.krb5Status, pass.krb4Status, krb5Principal, time));
    else
        m_hooks.setTitle(tr("Tavro - %1").arg(time));

    QString tip;
    if (hKrb5Lib) {
        tip = ticketSnapshot.krb5.state != TICKETS_NONE ? tr("Tavro: [%1] - [%2]").arg(pass.krb5Status, krb5Principal)
                                                        : tr("Tavro: Kerb-5 No Tickets");
    } else {
        tip = ticketSnapshot.krb4.state != TICKETS_NONE
                  ? tr("Tavro: [%1] - [%2]").arg(pass.krb4Status, PrincipalOf(ticketSnapshot.krb4))
                  : tr("Tavro: Kerb-4 No Tickets");
    }
    ticketSnapshot.lock.release();
    m_hooks.setTrayTip(tip);

    ++m_rebuildCounter;
    ++m_menuRefreshCounter;
}

void ExpiryMonitor::AutoRenewalFailed()
{
    if (m_hooks.notifyDesktop)
        m_hooks.notifyDesktop(tr("The automatic renewal of your Kerberos Five ticket(s) failed"));
}

void ExpiryMonitor::AfterMessage()
{
    if (m_rebuildCounter == kRebuildTicks) {
        m_rebuildCounter = 0;
        m_hooks.sendCommand(ID_UPDATE_DISPLAY);
    }
    if (m_menuRefreshCounter > 2) {
        m_menuRefreshCounter = 0;
        m_hooks.clearMenuStateApplied();
    }
    if (LayoutPending.load())
        m_hooks.fitTree();
}
