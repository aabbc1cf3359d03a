// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tavro {

/**
 * What another program asks for when it wants the user to get tickets: the texts of the get-tickets dialog.
 * Each is 8-bit text without NUL, no longer than its field of KinitDialogInfo allows (the field's size less
 * one for the terminator); any of them may be empty.
 */
struct TicketRequest
{
    QByteArray title;
    QByteArray username;
    QByteArray realm;
    QByteArray note;

    bool operator==(const TicketRequest&) const = default;
};

/// Why a ticket request was refused (parseTicketRequest).
enum class TicketRequestFault {
    None,
    WrongKind,         ///< empty, or its first byte is not 'T'
    Truncated,         ///< it ends after fewer than four texts
    MissingTerminator, ///< it ends inside a text
    FieldTooLong,      ///< a text does not fit its field
    TrailingBytes,     ///< bytes follow the fourth text
};

/// The largest request the server reads: the kind byte and the four fields of KinitDialogInfo.
inline constexpr int kMaxInstanceRequestSize =
    1 + KINIT_TITLE_SIZE + KINIT_USERNAME_SIZE + KINIT_REALM_SIZE + KINIT_NOTE_SIZE;

/**
 * Reads a whole ticket request: the kind byte 'T' and four NUL-terminated texts, title, user name, realm and
 * note, with nothing after the fourth terminator. Gives nothing, and the reason in `fault`, for anything else.
 */
std::optional<TicketRequest> parseTicketRequest(const QByteArray& request, TicketRequestFault* fault = nullptr);

/// Writes a ticket request as parseTicketRequest reads it; nothing when a text holds a NUL or is too long.
std::optional<QByteArray> encodeTicketRequest(const TicketRequest& request);

/**
 * Where the answer to one ticket request goes: the requester's socket, or another channel that brings requests
 * (the session bus). The last TicketReply that shares it destroys it; one destroyed unanswered tells its
 * requester that no answer comes.
 */
class TicketAnswer
{
public:
    virtual ~TicketAnswer() = default;
    /// Whether the requester still waits for the answer (and has not had it).
    virtual bool isWaiting() const = 0;
    /// Sends the result; false when the requester has gone or was answered before.
    virtual bool answer(qint32 result) = 0;
};

/**
 * The way back to the program that sent a ticket request. Copies share one answer: the first answer() sends
 * the result and ends the connection; when the last copy goes away unanswered the connection is dropped, so
 * the client learns that no answer will come. Use it on the thread of the SingleInstance that made it.
 */
class TicketReply
{
public:
    /// A reply that leads nowhere: answer() does nothing.
    TicketReply() = default;
    /// A reply over a channel of the caller's (the socket's replies come from SingleInstance).
    explicit TicketReply(std::shared_ptr<TicketAnswer> answer) : m_pending(std::move(answer)) {}

    /// Sends the result (the get-tickets dialog's) to the client; false when the client has gone or the
    /// request was answered before.
    bool answer(qint32 result);
    /// Whether the client is still connected and waits for the answer.
    bool isWaiting() const;

private:
    std::shared_ptr<TicketAnswer> m_pending;
};

/**
 * One running Tavro window per user: the first normal start listens on a local socket, a second one asks it
 * over that socket to raise its window and ends.
 *
 * The socket is named after the main window's class, TAVRO.0WNDCLASS. It lives in $XDG_RUNTIME_DIR when that
 * is set (it must be a directory, not a symbolic link, owned by the user, mode 0700), else in /tmp/tavro-<uid>,
 * which is made with mode 0700 when missing and otherwise must pass the same checks. Nothing else chooses the
 * directory; tests point XDG_RUNTIME_DIR at a directory of their own. The socket itself is user-only (0700),
 * and every connection's peer is checked (SO_PEERCRED) to be this user, which also keeps root's other
 * processes out of a root session. A lock file beside the socket (TAVRO.0WNDCLASS.lock, flock) is held for the
 * listener's life, so of two instances that start at once only one listens; it is left in place at exit,
 * since removing it would let a third instance lock a new file while another still holds the old one.
 *
 * Protocol: a request begins with one kind byte.
 * - 'R' raise: no payload. The server raises its window (raiseRequested) and answers with one byte 'A'.
 * - 'T' ticket request: four NUL-terminated texts, title, user name, realm and note, bounded by their fields
 *   of KinitDialogInfo (128, 64, 192 and 268 bytes with the NUL), nothing after them. The server emits
 *   ticketRequested and answers, when the receiver does, with the result as a 4-byte little-endian signed
 *   integer. In the program the answer comes when the user has closed the get-tickets dialog, which may take
 *   any time; requests that overlap wait for their turn, one dialog at a time (TicketRequestQueue). The
 *   client is requestTickets (platform/TicketRequestClient.h).
 * Anything else (an unknown kind, a malformed text, bytes after the request, more than kMaxInstanceRequestSize
 * bytes) ends the connection without an answer and without effect. A client has five seconds from connecting
 * to send its whole request; the server reads everything asynchronously on its thread's event loop, so a
 * client that stalls delays nobody else.
 */
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kSocketName = "TAVRO.0WNDCLASS";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// How a hand-over to a running instance ended.
    enum class HandOver {
        Raised,     ///< the running instance acknowledged: it raises its window, this start ends
        NotRunning, ///< nothing listens: no socket, or one left behind by an instance that is gone
        NoAnswer,   ///< something accepted the connection but did not acknowledge in time
        Failed,     ///< the socket's directory is not safe to use; the reason is in `error`
    };

    /**
     * The second start's side: asks a running instance to raise its window and waits at most `wait` for its
     * acknowledgement. Blocks; needs the application object but no running event loop. An instance that does not answer
     * in time (hung, or busy beyond reason) counts as not running: the caller starts normally and its own listen()
     * reports the socket in use.
     */
    static HandOver handOver(QString* error = nullptr, std::chrono::milliseconds wait = std::chrono::seconds(5));

    /**
     * The first instance's side: takes the lock file, removes a socket that an instance left behind (only one
     * that refuses connections: a live one is never removed) and listens. False with the reason in `error`
     * when another instance holds the lock or listens, or the directory is unsafe.
     */
    bool listen(QString* error = nullptr);

    bool isListening() const;

    /// The socket's directory as chosen above, checked (and for /tmp/tavro-<uid>, made when `create` is set).
    /// Empty with the reason in `error` when it is unsafe or cannot be made.
    static QString socketDirectory(bool create, QString* error = nullptr);
    /// The socket's full path in that directory (not checked).
    static QString socketPath();

    /**
     * Checks that `path` is a directory of our own that only we can use: not a symbolic link (lstat), owned by
     * this user, mode 0700. With `create` a missing directory is made with mode 0700. Empty `error` and true
     * when it passes.
     */
    static bool checkPrivateDirectory(const QString& path, bool create, QString* error);

    /// How long a client may take from connecting until its request is complete (default five seconds).
    void setRequestDeadline(std::chrono::milliseconds deadline);

Q_SIGNALS:
    /// A second start asks to restore and raise the main window.
    void raiseRequested();
    /// Another program asks for tickets; answer through `reply` (or let it go to drop the connection).
    void ticketRequested(const tavro::TicketRequest& request, tavro::TicketReply reply);

private:
    class Connection;

    void acceptConnections();
    void handleRequest(Connection* connection);

    std::unique_ptr<QLocalServer> m_server;
    int m_lockFd = -1;
    std::chrono::milliseconds m_deadline = std::chrono::seconds(5);
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::TicketRequest)
Q_DECLARE_METATYPE(tavro::TicketReply)
