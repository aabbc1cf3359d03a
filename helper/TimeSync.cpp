// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TimeSync.h"

#include "helper/Sntp.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QtDebug>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace tavro::helper {

namespace {

// Compares the local clock with a time host over SNTP and, where the thread has the right,
// corrects it. synchronizeClock drives the rest: it picks a host name, parses it, queries the
// host, and then either reports the offset or steps the clock by it. The offset is in seconds to
// add to the local clock, so a positive one means the clock is behind. Each outcome goes through
// report, which decides between log and message box.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
constexpr int kAnswerTimeoutMilliseconds = 2000;

QString tr(const char* text)
{
    return QCoreApplication::translate("TimeSync", text);
}

// Expects a rounded count without sign; 1 gets the singular text, 90 gives "90 seconds".
QString secondsText(long long seconds)
{
    return seconds == 1 ? tr("1 second") : tr("%1 seconds").arg(seconds);
}

void report(bool interactive, const QString& text, bool failure)
{
    // Failures are logged even when nobody is watching; good news in a non-interactive run leaves
    // no trace.
    if (failure)
        qWarning("clock synchronisation: %s", qPrintable(text));
    if (interactive)
        showMessage(text, failure ? QStringLiteral("Error") : QStringLiteral("Tavro"),
                    failure ? MessageIcon::Error : MessageIcon::Information);
}

bool setClock(double offset, QString* error)
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The offset is added to a fresh reading, not to the time of the query, so time spent in
    // between is not lost.
    double target = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 + offset;
    ts.tv_sec = static_cast<time_t>(std::floor(target));
    // Rounding down keeps the nanoseconds from going negative, which clock_settime rejects. At
    // 1000.75 s an offset of -2.5 gives 998.25, so 998 s and 250000000 ns.
    ts.tv_nsec = static_cast<long>((target - std::floor(target)) * 1e9);
    if (::clock_settime(CLOCK_REALTIME, &ts) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

QString timeServerName(const QString& valueName)
{
    const QString environment = qEnvironmentVariable("TIMEHOST");
    // A variable that is set but empty counts as unset, as does an empty stored value below.
    if (!environment.isEmpty())
        return environment;
    if (!valueName.isEmpty()) {
        const std::optional<QString> stored = RegistryStore::currentUser().stringValue(kSettingsKey, valueName);
        if (stored && !stored->isEmpty())
            return *stored;
    }
    return QStringLiteral("time");
}

bool maySetClock()
{
    // A pid of 0 means the calling thread. Version 3 of the interface splits each capability set
    // into two 32-bit words, hence the array.
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // If the query fails, the right is taken as absent and the clock is left alone.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

QString clockOffsetText(double offset, const QString& host)
{
    if (std::fabs(offset) < 1.0)
        return tr("Your clock is in step with the time host %1.").arg(host);
    // Rounds to the nearest second: -1.4 reads as "1 second" ahead, 1.5 as "2 seconds" behind. The
    // check above keeps 0 from appearing.
    const long long seconds = std::llround(std::fabs(offset));
    // A positive offset means the host is ahead, so the local clock is behind.
    return offset > 0 ? tr("Your clock is %1 behind the time host %2.").arg(secondsText(seconds), host)
                      : tr("Your clock is %1 ahead of the time host %2.").arg(secondsText(seconds), host);
}

int synchronizeClock(bool interactive)
{
    const QString name = timeServerName(QStringLiteral("TIMEHOST"));
    const std::optional<TimeHost> host = parseTimeHost(name.toStdString());
    if (!host) {
        report(interactive, tr("The time host \"%1\" is not a valid host name.").arg(name), true);
        return -1;
    }
    const SntpResult answer = querySntp(*host, kAnswerTimeoutMilliseconds);
    switch (answer.status) {
    case SntpResult::Status::Ok:
        break;
    case SntpResult::Status::NotFound:
        report(interactive, tr("The time host %1 could not be found.").arg(name), true);
        return -1;
    case SntpResult::Status::NoAnswer:
        report(interactive, tr("The time host %1 did not answer.").arg(name), true);
        return -1;
    case SntpResult::Status::BadAnswer:
        report(interactive, tr("The time host %1 did not give a usable time.").arg(name), true);
        return -1;
    }

    const QString offsetText = clockOffsetText(answer.offset, name);
    // Less than a second off is left alone, using the same limit as clockOffsetText so that text
    // and action agree. Lacking the right to set the clock is no failure: the user is told the
    // offset and the result is 0.
    if (std::fabs(answer.offset) < 1.0 || !maySetClock()) {
        report(interactive, offsetText, false);
        return 0;
    }
    QString error;
    if (!setClock(answer.offset, &error)) {
        // The offset text still holds here, since the clock was not changed, so it leads the error
        // message.
        report(interactive, tr("%1 The clock could not be set: %2").arg(offsetText, error), true);
        return -1;
    }
    // The offset measured before the change, hence the past tense in the messages.
    const long long seconds = std::llround(std::fabs(answer.offset));
    report(interactive,
           answer.offset > 0 ? tr("Your clock was %1 behind the time host %2 and has been set to its time.")
                                   .arg(secondsText(seconds), name)
                             : tr("Your clock was %1 ahead of the time host %2 and has been set to its time.")
                                   .arg(secondsText(seconds), name),
           false);
    return 0;
}

} // namespace tavro::helper
