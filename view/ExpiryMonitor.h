// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Tones.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CTavroView;

/// The three tones of the expiration alarm.
inline const std::vector<tavro::Tone> kExpirationAlarm = {{2000, 200}, {200, 200}, {700, 200}};
/// How long an expiry warning stays open when nobody closes it.
inline constexpr int kExpiryWarningTimeoutMs = 100000;
/// The ticks between two rebuilds of the ticket tree that the monitor asks for.
inline constexpr int kRebuildTicks = 60;

/**
 * 1 from an automatic renewal until the Kerberos Five tickets leave the
 * renewal band (901 to 1200 seconds left). A renewal keeps the tickets'
 * lifetime, so tickets that live less than 20 minutes are still in the band
 * right after it; without this the monitor would renew them again on every
 * tick. While it is set no automatic renewal starts.
 */
extern std::atomic<int> AutoRenewBandHeld;

/**
 * Lets automatic renewal start again at once: for the ticket commands after a
 * get, import or renewal by the user has succeeded (the user's new tickets
 * are renewed automatically when their time comes, even if they are still
 * in the renewal band).
 */
void ResetAutoRenewBand();

/**
 * The expiry monitor of the main view. Once a second (ExpiryTick) it counts
 * the remaining life of both protocols' tickets down from the ticket
 * snapshot, writes it into the status bar, the window title and the tray
 * tip, warns at 15, 10 and 5 minutes and at expiry, and starts the automatic
 * renewal of the Kerberos Five tickets in their last 20 minutes. AfterMessage
 * asks for a rebuild of the tree every 60 ticks, for the menu state every
 * third, and fits the tree after a change of the layout.
 *
 * Everything runs on the window thread. The snapshot is read and written only
 * under the ticket lock, which a tick waits for at most 100 ms (it skips its
 * turn otherwise) and releases before anything that can wait for the user or
 * another thread: the tones, the warning box, the renewal, the tray tip and
 * the rebuild. The warning box is modal and runs an event loop of its own
 * inside the tick, so a further tick can arrive while it is open; TickGate
 * lets it pass without doing anything.
 *
 * All effects outside the snapshot and the monitoring state go through Hooks,
 * which tests replace.
 */
class ExpiryMonitor
{
    Q_DECLARE_TR_FUNCTIONS(ExpiryMonitor)

public:
    struct Hooks
    {
        /// Now, in seconds since 1970.
        std::function<int64_t()> clock;
        /// Writes status pane 1 (Kerberos Five) or 2 (Kerberos Four).
        std::function<void(int pane, const QString& text)> setStatusPane;
        /// Sets the main window's title.
        std::function<void(const QString& title)> setTitle;
        /// Sets the tray icon's tip.
        std::function<void(const QString& tip)> setTrayTip;
        /// Sounds the alarm's tones.
        std::function<void(const std::vector<tavro::Tone>& tones)> soundAlarm;
        /// Shows the warning box with `message` and returns when it is closed.
        std::function<void(const QString& message)> showWarning;
        /// Also tells the desktop's notifications of a warning while the main window is hidden; returns at once.
        std::function<void(const QString& message)> notifyDesktop;
        /// Starts an automatic renewal of the Kerberos Five tickets on a worker thread and returns at once.
        std::function<void()> startRenewal;
        /// Sends a command to the view (it has been carried out when this returns).
        std::function<void(int command)> sendCommand;
        /// Lets the next activation of the view apply the menu state again.
        std::function<void()> clearMenuStateApplied;
        /// Fits the tree under the heading.
        std::function<void()> fitTree;
    };

    /**
     * The effects on `view`, its frame and its tray icon: panes of the frame's status bar, the frame's title, a
     * modal CTavroMessageBox, the tones on a thread of their own while the box is up, commands sent to the view.
     * While the frame is hidden (in the tray or minimised) the warnings go to the desktop's notifications as
     * well, whose "Get Tickets" sends the view its Get Tickets command.
     *
     * The renewal goes to the starter set with SetAutoRenewalStarter. Until one is set, a renewal is only
     * recorded (renewalsRequested()); RenewInProgress then stays set, so no further one is asked for.
     */
    static Hooks viewHooks(CTavroView& view);

    explicit ExpiryMonitor(Hooks hooks);
    ~ExpiryMonitor();
    ExpiryMonitor(const ExpiryMonitor&) = delete;
    ExpiryMonitor& operator=(const ExpiryMonitor&) = delete;

    Hooks& hooks() { return m_hooks; }

    /// One timer event: does its work only when no earlier tick is still running (its warning box open).
    void ExpiryTick();
    /// What follows every event of the view, tick or not: the rebuild and menu-state requests, the tree fit.
    void AfterMessage();

    int rebuildCounter() const { return m_rebuildCounter; }
    int menuRefreshCounter() const { return m_menuRefreshCounter; }
    /// The automatic renewals this monitor has started.
    int renewalsRequested() const { return m_renewalsRequested; }

    /**
     * An automatic renewal has failed (its fallback follows on its own): the desktop's notifications hear of
     * it while the main window is hidden. On the window thread.
     */
    void AutoRenewalFailed();

    /// "%A, %B %d, %Y  %H:%M " of `time` in local time, in English whatever the user's locale; empty when the time
    /// cannot be converted.
    static QString titleTime(int64_t time);

private:
    struct Pass;

    /// Steps through the snapshot with the lock held; false when the lock was lost and the tick must end.
    bool runLocked(Pass& pass, int64_t now);
    void checkKrb5(Pass& pass, int64_t now);
    /// False when it started a renewal and the pass must be made again.
    bool checkKrb4(Pass& pass, int64_t now);
    bool mayRenew(const Pass& pass, int64_t now) const;
    void startRenewal(Pass& pass);

    Hooks m_hooks;
    int m_rebuildCounter = 0;
    int m_menuRefreshCounter = 0;
    int m_renewalsRequested = 0;
};

/**
 * What starts an automatic renewal for a view: RenewOrReacquire on a worker
 * thread, with the view as its window. The ticket commands set it once; the
 * view's monitor calls it with RenewInProgress already set and the ticket lock
 * released. An empty function removes it.
 */
void SetAutoRenewalStarter(std::function<void(CTavroView& view)> starter);
