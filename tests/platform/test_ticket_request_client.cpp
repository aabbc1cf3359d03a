// SPDX-License-Identifier: GPL-2.0-or-later
// The client side of ticket requests: what it sends, how long it waits, and how it says why no answer came.
#include "platform/TicketRequestClient.h"
#include "tests/kdc/ScopedEnv.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>
#include <memory>
#include <ostream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tavro::requestTickets;
using tavro::SingleInstance;
using tavro::TicketReply;
using tavro::TicketRequest;
using tavro::test::ScopedEnv;

namespace {

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "test_ticket_request_client";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

struct Outcome
{
    std::optional<qint32> result;
    QString error;
};

/// Runs the blocking request on a thread of its own while this thread's event loop serves the instance. A thread
/// the race detector can follow: what it wrote is read after the join.
class RequestThread
{
public:
    explicit RequestThread(const TicketRequest& request,
                           std::chrono::milliseconds connectWait = std::chrono::seconds(60))
        : m_thread([this, request, connectWait] {
              m_outcome.result = requestTickets(request, &m_outcome.error, connectWait);
              m_finished = true;
          })
    {
    }
    ~RequestThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool finished() const { return m_finished.load(); }
    /// Waits, serving, until the request has come back.
    Outcome outcome()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return finished(); }, std::numeric_limits<int>::max()));
        m_thread.join();
        return m_outcome;
    }

private:
    Outcome m_outcome;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

class TicketRequestClient : public testing::Test
{
protected:
    TicketRequestClient() : m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.path()) { application(); }

    QString socketPath() const { return m_runtime.path() + QStringLiteral("/TAVRO.0WNDCLASS"); }
    QString notRunning() const
    {
        return QStringLiteral("No Tavro is running: nothing listens on %1.").arg(socketPath());
    }

    QTemporaryDir m_runtime;
    ScopedEnv m_runtimeEnv;
};

TEST_F(TicketRequestClient, WaitsForTheAnswerAsLongAsTheUserTakes)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    std::optional<TicketRequest> received;
    TicketReply held;
    QObject::connect(&instance, &SingleInstance::ticketRequested, [&](const TicketRequest& request, TicketReply reply) {
        received = request;
        held = reply;
    });
    const TicketRequest sent{"Mail needs tickets", "alice", "EXAMPLE.ORG", "For the mail server"};
    // Its only time limit is for connecting and sending.
    const std::chrono::milliseconds connectWait(100);
    RequestThread client(sent, connectWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 60000));
    EXPECT_EQ(*received, sent);
    // The dialog is open: the client still waits when well past that limit (a load that slows it can only
    // delay a time-out, never make one up).
    QElapsedTimer open;
    open.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.elapsed() > 4 * connectWait.count(); }, 60000));
    EXPECT_FALSE(client.finished());
    EXPECT_TRUE(held.isWaiting());

    ASSERT_TRUE(held.answer(-7));
    const Outcome outcome = client.outcome();
    EXPECT_EQ(outcome.result, -7);
    EXPECT_EQ(outcome.error, QString());
}

TEST_F(TicketRequestClient, ConnectionEndedWithoutAnAnswerIsAnError)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    // Nobody takes the request: the reply goes unanswered and the connection ends.
    RequestThread client({"", "alice", "", ""});
    const Outcome outcome = client.outcome();
    EXPECT_EQ(outcome.result, std::nullopt);
    EXPECT_EQ(outcome.error, QStringLiteral("The running Tavro ended the connection without an answer: it refused "
                                            "the request, or it ended meanwhile."));
}

TEST_F(TicketRequestClient, WithoutARunningTavroSaysSo)
{
    QString error;
    // No socket at all.
    EXPECT_EQ(requestTickets({}, &error), std::nullopt);
    EXPECT_EQ(error, notRunning());

    // A socket left behind by an instance that is gone.
    const QByteArray name = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    error.clear();
    EXPECT_EQ(requestTickets({}, &error), std::nullopt);
    EXPECT_EQ(error, notRunning());

    // No runtime directory either.
    const QString missing = m_runtime.path() + QStringLiteral("/gone");
    ScopedEnv elsewhere("XDG_RUNTIME_DIR", missing);
    error.clear();
    EXPECT_EQ(requestTickets({}, &error), std::nullopt);
    EXPECT_EQ(error, QStringLiteral("No Tavro is running: nothing listens on %1/TAVRO.0WNDCLASS.").arg(missing));
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(TicketRequestClient, DirectoryOthersCanReachIsNotTrusted)
{
    ASSERT_EQ(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0755), 0);
    QString error;
    EXPECT_EQ(requestTickets({}, &error), std::nullopt);
    EXPECT_EQ(error,
              QStringLiteral("The directory %1 has mode 0755, not 0700: others could reach it.").arg(m_runtime.path()));
}

struct TooLongCase
{
    const char* name;
    TicketRequest request;
    const char* error;
};

class TicketRequestTooLong : public TicketRequestClient, public testing::WithParamInterface<TooLongCase>
{
};

TEST_P(TicketRequestTooLong, IsRefusedBeforeAnythingIsSent)
{
    // A request that reached this instance would be refused there, and the client would say that instead.
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    EXPECT_EQ(tavro::ticketRequestProblem(GetParam().request), QLatin1String(GetParam().error));
    RequestThread client(GetParam().request);
    const Outcome outcome = client.outcome();
    EXPECT_EQ(outcome.result, std::nullopt);
    EXPECT_EQ(outcome.error, QLatin1String(GetParam().error));
}

QByteArray text(int length)
{
    return QByteArray(length, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TicketRequestTooLong,
    testing::Values(
        TooLongCase{"title", {text(128), "", "", ""}, "The title is 128 bytes long; it may have at most 127."},
        TooLongCase{"user_name", {"", text(64), "", ""}, "The user name is 64 bytes long; it may have at most 63."},
        TooLongCase{"realm", {"", "", text(192), ""}, "The realm is 192 bytes long; it may have at most 191."},
        TooLongCase{"note", {"", "", "", text(300)}, "The note is 300 bytes long; it may have at most 267."},
        TooLongCase{
            "first_of_two", {"", text(64), text(192), ""}, "The user name is 64 bytes long; it may have at most 63."},
        TooLongCase{"nul_byte", {"", QByteArray("al\0ice", 6), "", ""}, "The user name holds a NUL byte."}),
    [](const testing::TestParamInfo<TooLongCase>& info) { return std::string(info.param.name); });

TEST_F(TicketRequestClient, TextsAtTheirBoundsAreSent)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    std::optional<TicketRequest> received;
    QObject::connect(&instance, &SingleInstance::ticketRequested, [&](const TicketRequest& request, TicketReply reply) {
        received = request;
        reply.answer(0);
    });
    const TicketRequest sent{text(127), text(63), text(191), text(267)};
    EXPECT_EQ(tavro::ticketRequestProblem(sent), QString());
    RequestThread client(sent);
    EXPECT_EQ(client.outcome().result, 0);
    EXPECT_EQ(received, sent);
}

} // namespace
