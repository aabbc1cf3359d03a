// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavro {

namespace {

// Lets a later start of the program reach the instance that already runs, over a local socket in a
// directory private to the user. listen() checks the directory, takes a lock file, clears away a
// socket left behind and opens the server; the lock is held until the destructor. Clients then
// pass from acceptConnections() to handleRequest(), which gathers bytes until a request is
// complete and emits a signal. A raise is acknowledged at once, while a ticket request keeps its
// socket open behind a TicketReply. handOver() is the client side of a raise.
constexpr char kRaise = 'R';
constexpr char kTickets = 'T';
constexpr char kAcknowledge = 'A';

// Size limits in bytes, in the order the fields travel. The terminating zero counts, so a bound of
// N admits a text of at most N - 1 bytes.
constexpr int kFieldBounds[] = {KINIT_TITLE_SIZE, KINIT_USERNAME_SIZE, KINIT_REALM_SIZE, KINIT_NOTE_SIZE};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// A trailing slash would make lstat look through a symbolic link.
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Missing is kept apart from Unsafe because handOver() takes an absent directory to mean that no
// instance runs, whereas an unusable one is a failure to report.
enum class DirectoryState { Usable, Missing, Unsafe };

// Accepts a directory only if it is an absolute path to a real directory of this user with mode
// exactly 0700. With `create`, a missing one is made first and then passes through the same
// checks. `error` may be null; it is cleared on success.
DirectoryState checkDirectory(const QString& given, bool create, QString* error)
{
    const QString path = withoutTrailingSlashes(given);
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return DirectoryState::Unsafe;
    };
    if (!path.startsWith(QLatin1Char('/')))
        return refuse(SingleInstance::tr("The directory %1 is not an absolute path.").arg(path));
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0) {
        const int lookup = errno;
        if (lookup != ENOENT)
            return refuse(SingleInstance::tr("Cannot use the directory %1: %2").arg(path, systemError(lookup)));
        if (!create) {
            if (error)
                *error = SingleInstance::tr("The directory %1 does not exist.").arg(path);
            return DirectoryState::Missing;
        }
        // Just the last path component is made, so a missing parent fails here. EEXIST is no
        // failure: something took the name since the first lstat, and the checks below judge it.
        if (::mkdir(name.constData(), 0700) == 0) {
            // The umask may have taken bits away; the directory is new and ours, so give it exactly 0700.
            const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0700);
                ::close(fd);
            }
        } else if (errno != EEXIST) {
            return refuse(SingleInstance::tr("Cannot make the directory %1: %2").arg(path, systemError(errno)));
        }
        // `info` holds nothing usable after the failed lstat, so it is filled again, whoever made
        // the directory.
        if (::lstat(name.constData(), &info) != 0)
            return refuse(SingleInstance::tr("Cannot use the directory %1: %2").arg(path, systemError(errno)));
    }
    if (S_ISLNK(info.st_mode))
        return refuse(SingleInstance::tr("The directory %1 is a symbolic link.").arg(path));
    if (!S_ISDIR(info.st_mode))
        return refuse(SingleInstance::tr("%1 is not a directory.").arg(path));
    if (info.st_uid != ::getuid())
        return refuse(SingleInstance::tr("The directory %1 belongs to another user.").arg(path));
    // The comparison covers the set-id and sticky bits too, so 01700 is refused just as 0750 is.
    // The message shows the mode as four octal digits, for example 0750.
    if ((info.st_mode & 07777) != 0700)
        return refuse(SingleInstance::tr("The directory %1 has mode %2, not 0700: others could reach it.")
                          .arg(path, QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    if (error)
        error->clear();
    return DirectoryState::Usable;
}

/// Where the socket's directory is to be, before any check.
QString plannedDirectory()
{
    const QString runtime = withoutTrailingSlashes(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")));
    if (!runtime.isEmpty())
        return runtime;
    return QStringLiteral("/tmp/tavro-%1").arg(::getuid());
}

/// Whether plannedDirectory() is the one that is made when missing.
bool directoryIsOurs()
{
    // Must agree with plannedDirectory(): with the variable unset or empty the fallback below /tmp
    // is used and may be created. A runtime directory named by the environment has to exist
    // already.
    return qgetenv("XDG_RUNTIME_DIR").isEmpty();
}

enum class SocketState { Absent, Live, Stale, Unusable };

/**
 * What sits at the socket's path. A socket that refuses connections was left by an instance that is gone; one
 * that accepts, or whose queue of connections is full, has a live listener.
 */
SocketState probeSocket(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return SocketState::Absent;
        *error = SingleInstance::tr("Cannot look at %1: %2").arg(path, systemError(errno));
        return SocketState::Unusable;
    }
    if (!S_ISSOCK(info.st_mode)) {
        *error = SingleInstance::tr("%1 is in the way: it is not a socket.").arg(path);
        return SocketState::Unusable;
    }
    // The caller must have checked that the name is shorter than sun_path, as listen() does. The
    // zeroed structure then supplies the terminator that memcpy leaves out.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    // Non-blocking, so that a listener with a full queue yields EAGAIN at once instead of holding
    // up the probe.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = SingleInstance::tr("Cannot look at %1: %2").arg(path, systemError(errno));
        return SocketState::Unusable;
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close(), which may overwrite errno.
    const int connectError = errno;
    ::close(fd);
    if (result == 0 || connectError == EAGAIN || connectError == EINPROGRESS)
        return SocketState::Live;
    if (connectError == ECONNREFUSED)
        return SocketState::Stale;
    // The socket was removed between lstat and connect.
    if (connectError == ENOENT)
        return SocketState::Absent;
    *error = SingleInstance::tr("Cannot look at %1: %2").arg(path, systemError(connectError));
    return SocketState::Unusable;
}

// Asks the kernel for the peer's user id rather than relying on anything the client sends. A
// failed or short reply counts as another user.
bool peerIsThisUser(qintptr fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

// Closes at once and discards unsent bytes. Deletion is deferred because callers run inside
// signals of the socket or of the timer it owns, and neither may be destroyed during its own
// signal.
void drop(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

// Decodes the kind byte followed by four zero-terminated texts. For "T", "a", 0, "b", 0, "c", 0,
// "d", 0 the position goes 1, 3, 5, 7, 9 and ends at the size, 9. The fault tells handleRequest()
// whether more bytes could still complete the request (Truncated, MissingTerminator) or not.
std::optional<TicketRequest> parseTicketRequest(const QByteArray& request, TicketRequestFault* fault)
{
    auto fail = [fault](TicketRequestFault why) -> std::optional<TicketRequest> {
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    if (request.isEmpty() || request.at(0) != kTickets)
        return fail(TicketRequestFault::WrongKind);
    QByteArray texts[4];
    qsizetype at = 1;
    for (int field = 0; field < 4; ++field) {
        const qsizetype left = request.size() - at;
        if (left == 0)
            return fail(TicketRequestFault::Truncated);
        const qsizetype end = request.indexOf('\0', at);
        // Without a terminator, a field that already fills its bound is too long whatever follows.
        // With one byte fewer, the next byte may still be the zero, so the request counts as
        // incomplete.
        if (end < 0)
            return fail(left >= kFieldBounds[field] ? TicketRequestFault::FieldTooLong
                                                    : TicketRequestFault::MissingTerminator);
        if (end - at >= kFieldBounds[field])
            return fail(TicketRequestFault::FieldTooLong);
        texts[field] = request.mid(at, end - at);
        at = end + 1;
    }
    if (at != request.size())
        return fail(TicketRequestFault::TrailingBytes);
    if (fault)
        *fault = TicketRequestFault::None;
    return TicketRequest{texts[0], texts[1], texts[2], texts[3]};
}

// Applies the parser's limits, so whatever it returns can be parsed again. A zero byte inside a
// text is refused because it would end that field early and shift the ones after it.
std::optional<QByteArray> encodeTicketRequest(const TicketRequest& request)
{
    const QByteArray* texts[] = {&request.title, &request.username, &request.realm, &request.note};
    QByteArray encoded(1, kTickets);
    for (int field = 0; field < 4; ++field) {
        if (texts[field]->contains('\0') || texts[field]->size() >= kFieldBounds[field])
            return std::nullopt;
        encoded += *texts[field];
        encoded += '\0';
    }
    return encoded;
}

namespace {

/// The answer that a ticket request still owes its client on the socket.
class SocketTicketAnswer final : public TicketAnswer
{
public:
    explicit SocketTicketAnswer(QLocalSocket* socket) : m_socket(socket) {}
    ~SocketTicketAnswer() override
    {
        // Nobody will answer: let the client know now rather than at its own time-out.
        if (!m_answered && m_socket)
            drop(m_socket);
    }
    SocketTicketAnswer(const SocketTicketAnswer&) = delete;
    SocketTicketAnswer& operator=(const SocketTicketAnswer&) = delete;

    // The QPointer turns null when the socket is deleted after a disconnect, so a reply may
    // outlive its client and simply reports false.
    bool isWaiting() const override
    {
        return !m_answered && m_socket && m_socket->state() == QLocalSocket::ConnectedState;
    }

    bool answer(qint32 result) override
    {
        if (!isWaiting())
            return false;
        // Set before the socket is closed: otherwise the destructor could abort the socket and
        // lose the result still being sent.
        m_answered = true;
        char bytes[sizeof result];
        // Fixed byte order on the wire: a result of 1 goes out as 01 00 00 00.
        qToLittleEndian(result, bytes);
        m_socket->write(bytes, sizeof bytes);
        // Closes after the pending bytes are written, unlike abort().
        m_socket->disconnectFromServer();
        return true;
    }

private:
    QPointer<QLocalSocket> m_socket;
    bool m_answered = false;
};

} // namespace

// True when this call sent the result. A second call, a client that has gone or a reply without a
// pending answer gives false.
bool TicketReply::answer(qint32 result)
{
    return m_pending && m_pending->answer(result);
}

bool TicketReply::isWaiting() const
{
    return m_pending && m_pending->isWaiting();
}

/// One accepted client: what it has sent so far and the time it has left to finish its request.
class SingleInstance::Connection : public QObject
{
public:
    // Being a child of the socket, the connection and its timer are deleted with it. The time runs
    // from acceptance and is not restarted by incoming data, so sending byte by byte does not
    // extend it.
    Connection(QLocalSocket* socket, std::chrono::milliseconds deadline) : QObject(socket), m_socket(socket)
    {
        m_deadline.setSingleShot(true);
        m_deadline.start(deadline);
        QObject::connect(&m_deadline, &QTimer::timeout, socket, [socket] { drop(socket); });
    }

    QLocalSocket* m_socket;
    QByteArray m_received;
    QTimer m_deadline;
    // Set once a whole request was accepted; further data then makes handleRequest() drop the
    // socket.
    bool m_complete = false;
};

SingleInstance::SingleInstance(QObject* parent) : QObject(parent)
{
    // Registered so that the signal arguments can also travel through queued connections.
    qRegisterMetaType<TicketRequest>();
    qRegisterMetaType<TicketReply>();
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so that an instance starting now finds no live listener.
    m_server.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Returns an empty string on failure. `create` has an effect only for the fallback directory.
QString SingleInstance::socketDirectory(bool create, QString* error)
{
    const QString directory = plannedDirectory();
    if (checkDirectory(directory, create && directoryIsOurs(), error) != DirectoryState::Usable)
        return {};
    return directory;
}

QString SingleInstance::socketPath()
{
    return plannedDirectory() + QLatin1Char('/') + QLatin1String(kSocketName);
}

bool SingleInstance::checkPrivateDirectory(const QString& path, bool create, QString* error)
{
    return checkDirectory(path, create, error) == DirectoryState::Usable;
}

// Applies to clients accepted from now on; timers already running keep their time.
void SingleInstance::setRequestDeadline(std::chrono::milliseconds deadline)
{
    m_deadline = deadline;
}

// Asks a running instance to show itself. `error` is set only with Failed; the other results speak
// for themselves.
SingleInstance::HandOver SingleInstance::handOver(QString* error, std::chrono::milliseconds wait)
{
    QString reason;
    switch (checkDirectory(plannedDirectory(), false, &reason)) {
    case DirectoryState::Usable:
        break;
    case DirectoryState::Missing:
        return HandOver::NotRunning;
    case DirectoryState::Unsafe:
        if (error)
            *error = reason;
        return HandOver::Failed;
    }
    // One deadline spans connecting and waiting: with a wait of 1000 ms, a connection that took
    // 300 ms leaves 700 ms for the answer.
    const QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            return HandOver::NotRunning;
        case QLocalSocket::SocketTimeoutError:
            return HandOver::NoAnswer;
        default:
            if (error)
                *error = tr("Cannot reach the running Tavro at %1: %2").arg(socketPath(), socket.errorString());
            return HandOver::Failed;
        }
    }
    socket.write(&kRaise, 1);
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    // Read however the loop ended, since the server disconnects right after acknowledging and the
    // byte may already be buffered.
    char answer = 0;
    if (socket.read(&answer, 1) == 1 && answer == kAcknowledge)
        return HandOver::Raised;
    return HandOver::NoAnswer;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

// May be called again after a failure. The order matters: the lock is taken before the socket is
// probed, so two starting instances cannot both judge a socket stale and remove it.
bool SingleInstance::listen(QString* error)
{
    if (isListening())
        return true;
    QString reason;
    auto fail = [&] {
        if (error)
            *error = reason;
        return false;
    };
    const QString directory = socketDirectory(true, &reason);
    if (directory.isEmpty())
        return fail();
    const QString path = directory + QLatin1Char('/') + QLatin1String(kSocketName);
    // Measured in encoded bytes, not characters, and with room for the terminating zero: where
    // sun_path has 108 bytes, 107 is the longest name.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        reason = tr("The socket path %1 is too long.").arg(path);
        return fail();
    }

    // A lock kept from an earlier call that failed later on is reused. Opening the file anew would
    // conflict with it, because flock treats separately opened descriptors as rivals even within
    // one process.
    if (m_lockFd < 0) {
        const QString lockPath = path + QStringLiteral(".lock");
        // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise
        // hold the lock after this process ends. O_NOFOLLOW makes the open fail if the name is a
        // symbolic link.
        const int fd = ::open(QFile::encodeName(lockPath).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason = tr("Cannot open the lock file %1: %2").arg(lockPath, systemError(errno));
            return fail();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            ::close(fd);
            reason = lockError == EWOULDBLOCK
                         ? tr("Another Tavro is running: it holds the lock file %1.").arg(lockPath)
                         : tr("Cannot lock the lock file %1: %2").arg(lockPath, systemError(lockError));
            return fail();
        }
        m_lockFd = fd;
    }

    // With the lock held, a socket at the path is a live listener that takes no lock, or one left behind.
    switch (probeSocket(path, &reason)) {
    case SocketState::Absent:
        break;
    case SocketState::Live:
        reason = tr("Another Tavro already listens on %1.").arg(path);
        return fail();
    case SocketState::Stale:
        // ENOENT is fine: the old socket is gone, which is all that is needed.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            reason = tr("Cannot remove the old socket %1: %2").arg(path, systemError(errno));
            return fail();
        }
        break;
    case SocketState::Unusable:
        return fail();
    }

    auto server = std::make_unique<QLocalServer>();
    // Qt binds the socket in a new directory, gives it this mode and then moves it to its name: it is never
    // reachable by others, not even for a moment.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        reason = tr("Cannot listen on %1: %2").arg(path, server->errorString());
        return fail();
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Stored only once it listens, so after a failure isListening() stays false.
    m_server = std::move(server);
    if (error)
        error->clear();
    return true;
}

void SingleInstance::acceptConnections()
{
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            drop(socket);
            continue;
        }
        // Qt would otherwise read whatever the client sends into memory before we see it.
        socket->setReadBufferSize(kMaxInstanceRequestSize + 1);
        auto* connection = new Connection(socket, m_deadline);
        // Deleting the socket also deletes its Connection, so the pointer captured below lives as
        // long as the socket that emits the signal.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, connection] { handleRequest(connection); });
    }
}

// Runs whenever data arrives, possibly with part of a request, and judges everything received so
// far by its first byte.
void SingleInstance::handleRequest(Connection* connection)
{
    QLocalSocket* socket = connection->m_socket;
    if (connection->m_complete) {
        // Nothing may follow a request.
        drop(socket);
        return;
    }
    // Reads at most one byte beyond the limit in total, enough to recognise an oversized request
    // without storing the rest.
    connection->m_received += socket->read(kMaxInstanceRequestSize + 1 - connection->m_received.size());
    const QByteArray& received = connection->m_received;
    if (received.isEmpty())
        return;
    if (received.size() > kMaxInstanceRequestSize) {
        drop(socket);
        return;
    }
    switch (received.at(0)) {
    case kRaise:
        if (received.size() != 1) {
            drop(socket);
            return;
        }
        connection->m_complete = true;
        connection->m_deadline.stop();
        // Queued before the signal is emitted, so it confirms that the request arrived, not what
        // the receivers did with it.
        socket->write(&kAcknowledge, 1);
        socket->disconnectFromServer();
        Q_EMIT raiseRequested();
        return;
    case kTickets: {
        TicketRequestFault fault = TicketRequestFault::None;
        // Parsed from the start each time: "T" and "a" alone lack a terminator and wait, while a
        // field over its bound drops the client at once.
        const std::optional<TicketRequest> request = parseTicketRequest(received, &fault);
        if (!request) {
            // A request that has not all arrived yet waits for the rest (until the deadline).
            if (fault != TicketRequestFault::Truncated && fault != TicketRequestFault::MissingTerminator)
                drop(socket);
            return;
        }
        connection->m_complete = true;
        // From here the answer may take as long as it needs; a running timer would drop the client
        // while it waits.
        connection->m_deadline.stop();
        // The socket is left open for the reply. If the last holder of the shared answer releases
        // it unanswered, its destructor drops the client.
        Q_EMIT ticketRequested(*request, TicketReply(std::make_shared<SocketTicketAnswer>(socket)));
        return;
    }
    default:
        drop(socket);
        return;
    }
}

} // namespace tavro
