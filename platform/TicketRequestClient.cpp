// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/TicketRequestClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

#include <cerrno>

#include <sys/stat.h>

namespace tavro {

namespace {

// Sends one ticket request to the running instance over its local socket and blocks until the
// result comes back. The request is checked and encoded first, then the socket's directory is
// checked, and only then does the client connect, write and wait. Connecting and sending are
// bounded by the caller's time, the wait for the answer is not. Each failure ends in an empty
// optional, with its text going through fail() to the caller's optional error string.
QString tr(const char* text)
{
    return QCoreApplication::translate("TicketRequestClient", text);
}

struct Field
{
    const QByteArray TicketRequest::*text;
    const char* name;
    int size; ///< with the terminating NUL
};

// The names are only marked for translation here; tr() looks them up when a message is built,
// since this table is set up before a translator can be installed.
const Field kFields[] = {
    {&TicketRequest::title, QT_TRANSLATE_NOOP("TicketRequestClient", "title"), KINIT_TITLE_SIZE},
    {&TicketRequest::username, QT_TRANSLATE_NOOP("TicketRequestClient", "user name"), KINIT_USERNAME_SIZE},
    {&TicketRequest::realm, QT_TRANSLATE_NOOP("TicketRequestClient", "realm"), KINIT_REALM_SIZE},
    {&TicketRequest::note, QT_TRANSLATE_NOOP("TicketRequestClient", "note"), KINIT_NOTE_SIZE},
};

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

/// Whether nothing at all is where the socket's directory would be: then no Tavro has ever listened there.
bool directoryMissing(const QString& directory)
{
    // lstat does not follow links, so a dangling symbolic link counts as present and goes on to
    // the directory check.
    struct stat info;
    return ::lstat(QFile::encodeName(directory).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace

QString ticketRequestProblem(const TicketRequest& request)
{
    for (const Field& field : kFields) {
        const QByteArray& text = request.*field.text;
        const QString name = tr(field.name);
        if (text.contains('\0'))
            return tr("The %1 holds a NUL byte.").arg(name);
        // The size includes the NUL: with a realm field of 192 bytes, 191 bytes pass and 192 are
        // refused.
        if (text.size() >= field.size)
            return tr("The %1 is %2 bytes long; it may have at most %3.")
                .arg(name)
                .arg(text.size())
                .arg(field.size - 1);
    }
    return {};
}

std::optional<qint32> requestTickets(const TicketRequest& request, QString* error,
                                     std::chrono::milliseconds connectWait)
{
    const QString problem = ticketRequestProblem(request);
    const std::optional<QByteArray> encoded = encodeTicketRequest(request);
    if (!problem.isEmpty() || !encoded) {
        fail(error, problem);
        return std::nullopt;
    }

    const QString path = SingleInstance::socketPath();
    const QString notRunning = tr("No Tavro is running: nothing listens on %1.").arg(path);
    const QString directory = QFileInfo(path).path();
    // Comes before the privacy check so that a missing directory is reported as no running
    // instance, not as an unsafe directory.
    if (directoryMissing(directory)) {
        fail(error, notRunning);
        return std::nullopt;
    }
    // The same checks as the server's: a directory others could reach may hold a socket that is not Tavro's.
    QString unsafe;
    if (!SingleInstance::checkPrivateDirectory(directory, false, &unsafe)) {
        fail(error, unsafe);
        return std::nullopt;
    }

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(connectWait.count()))) {
        switch (socket.error()) {
        // A socket file left behind by an ended instance refuses connections, so it gets the same
        // message as no socket.
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            fail(error, notRunning);
            break;
        default:
            fail(error, tr("Cannot reach the running Tavro at %1: %2").arg(path, socket.errorString()));
            break;
        }
        return std::nullopt;
    }
    socket.write(*encoded);
    // The wait also returns false when nothing is left to write, so only bytes still pending make
    // it a failure.
    if (!socket.waitForBytesWritten(int(connectWait.count())) && socket.bytesToWrite() > 0) {
        fail(error, tr("Cannot send the request to the running Tavro: %1").arg(socket.errorString()));
        return std::nullopt;
    }

    // The answer comes when the user has closed the dialog, which may take any time.
    constexpr qint64 kAnswerSize = sizeof(qint32);
    // The four bytes may arrive in pieces, so one readyRead is not enough; a disconnect ends the
    // loop too.
    while (socket.bytesAvailable() < kAnswerSize && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(-1))
            break;
    }
    char answer[kAnswerSize];
    // Bytes received before a disconnect stay buffered, so a complete answer is still read after
    // the server has closed.
    if (socket.read(answer, kAnswerSize) != kAnswerSize) {
        fail(error, tr("The running Tavro ended the connection without an answer: it refused the request, or it "
                       "ended meanwhile."));
        return std::nullopt;
    }
    if (error)
        error->clear();
    return qFromLittleEndian<qint32>(answer);
}

} // namespace tavro
