// SPDX-License-Identifier: GPL-2.0-or-later
// One Tavro window per user: the hand-over of a second start, the socket's place and protection, and the
// requests the running instance reads from its socket.
#include "platform/SingleInstance.h"
#include "tests/kdc/ScopedEnv.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tavro::encodeTicketRequest;
using tavro::parseTicketRequest;
using tavro::SingleInstance;
using tavro::TicketReply;
using tavro::TicketRequest;
using tavro::TicketRequestFault;
using tavro::test::ScopedEnv;
using HandOver = SingleInstance::HandOver;

namespace tavro {
// The test library finds this printer by argument-dependent lookup, so it has to stand in the
// namespace that holds SingleInstance. Without it a failed comparison would not show the outcome
// by name.
inline void PrintTo(SingleInstance::HandOver outcome, std::ostream* out)
{
    // Indexed by the enumerator's numeric value, so the names have to stay in the order of the
    // enumerators, one for each.
    static const char* const names[] = {"Raised", "NotRunning", "NoAnswer", "Failed"};
    *out << names[int(outcome)];
}
} // namespace tavro

namespace {

// Makes the application object at the first call and gives the same one afterwards, so tests can
// call it in any order. It is not deleted, which keeps its destructor out of static destruction at
// exit.
QCoreApplication* application()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // have to be static and not locals on the stack.
    static int argc = 1;
    static char name[] = "test_single_instance";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

/// Serves the event loop until the condition holds, for as long as it takes (the test's time limit ends a hang).
bool waitFor(const std::function<bool()>& condition)
{
    // The condition is tested before the first wait, so one that already holds returns without
    // serving any event. The function has no false result; the return value lets callers wrap the
    // call in an assertion.
    while (!condition())
        QTest::qWait(5);
    return true;
}

/// Runs a hand-over on a thread of its own while this thread's event loop serves the instance it talks to.
HandOver handOverServed(QString* error = nullptr, std::chrono::milliseconds wait = std::chrono::seconds(60))
{
    // A thread the race detector can follow: the outcome is read after the join.
    HandOver outcome = HandOver::Failed;
    std::atomic<bool> done{false};
    // handOver blocks until the instance replies, and that instance lives on the calling thread:
    // called directly, it would wait for an event loop that it holds up itself. The references to
    // the locals stay valid because the thread is joined before they go. The string behind error
    // is written on that thread, so the caller must leave it alone until this returns.
    std::thread thread([&outcome, &done, error, wait] {
        outcome = SingleInstance::handOver(error, wait);
        done = true;
    });
    // The join comes after the flag is seen. Joining at once would stop the event loop, and the
    // request would go unanswered until its wait ran out.
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    thread.join();
    return outcome;
}

/// A socket file at `path` as a crashed instance leaves it: bound, never listened on again, not removed.
void leaveStaleSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised address supplies the terminating null byte, so the encoded path has to
    // be shorter than sun_path.
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // bind is what creates the socket file, and closing the descriptor does not remove it. What
    // stays behind is a file that refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// The struct keyword is needed because the function stat hides the type of the same name. lstat
// reports a symbolic link itself and not its target. If the call fails, the test is marked failed
// and the result is all zero, so no file type check holds for it.
struct stat statOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// The helper takes its role as first argument: raise, serve or foreign. With TAVRO_BUILD_DIR unset
// the path starts at /bin, and the waitForStarted assertion in the test is what reports that.
QString peerProgram()
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro-single-instance-peer");
}

/// Each test has a runtime directory of its own, as a login session gives one.
class SingleInstanceTest : public testing::Test
{
protected:
    // The application object has to exist before the test body uses sockets, timers or the event
    // loop.
    SingleInstanceTest() : m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.path()) { application(); }

    // Spelled out here instead of being taken from SingleInstance, so that the first test has
    // something independent to compare with. Inside the fixture's tests the unqualified name means
    // this method.
    QString socketPath() const { return m_runtime.path() + QStringLiteral("/TAVRO.0WNDCLASS"); }

    // Declared before m_runtimeEnv because members are initialised in this order: the directory's
    // path is needed to set the variable. Destruction runs the other way round, so the directory
    // goes last.
    QTemporaryDir m_runtime;
    ScopedEnv m_runtimeEnv;
};

TEST_F(SingleInstanceTest, SocketIsInTheRuntimeDirectoryAndUserOnly)
{
    EXPECT_EQ(SingleInstance::socketPath(), socketPath());
    SingleInstance first;
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const struct stat info = statOf(socketPath());
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask keeps the set-user-id, set-group-id and sticky bits as well as the permissions, so
    // a stray special bit fails the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    // The lock file stays beside it.
    EXPECT_TRUE(S_ISREG(statOf(socketPath() + QStringLiteral(".lock")).st_mode));
}

// Checks the computed path and does not listen, so nothing is created under /tmp. For user id 1000
// the expected path is /tmp/tavro-1000/TAVRO.0WNDCLASS.
TEST_F(SingleInstanceTest, WithoutRuntimeDirectoryTheSocketIsInAPrivateTemporaryDirectory)
{
    ScopedEnv unset("XDG_RUNTIME_DIR", QString());
    EXPECT_EQ(SingleInstance::socketPath(), QStringLiteral("/tmp/tavro-%1/TAVRO.0WNDCLASS").arg(::getuid()));
}

TEST_F(SingleInstanceTest, SecondStartInTheSameProcessRaisesTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    int raises = 0;
    // The count, and not a flag, shows that one hand-over gives exactly one signal.
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raises] { ++raises; });
    EXPECT_EQ(handOverServed(), HandOver::Raised);
    EXPECT_EQ(raises, 1);
}

TEST_F(SingleInstanceTest, SecondProcessRaisesTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    int raises = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raises] { ++raises; });
    QProcess second;
    second.start(peerProgram(), {QStringLiteral("raise")});
    ASSERT_TRUE(second.waitForStarted()) << second.errorString().toStdString();
    // This process serves the request: wait with its event loop running.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    // QProcess keeps the output it has collected after the child has ended, so it can be read here
    // in one piece.
    EXPECT_EQ(second.readAllStandardOutput(), "raised\n");
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(raises, 1);
}

// The roles are swapped: the child holds the socket and this process comes late. handOver can
// therefore run directly on this thread, since the answer comes from the child's own event loop.
TEST_F(SingleInstanceTest, InstanceInAnotherProcessKeepsItsSocket)
{
    QProcess running;
    running.start(peerProgram(), {QStringLiteral("serve")});
    ASSERT_TRUE(running.waitForStarted()) << running.errorString().toStdString();
    // The child's first line is the starting signal. Before it has been read, the socket may not
    // exist yet and the late listen could win.
    ASSERT_TRUE(running.waitForReadyRead(60000));
    ASSERT_EQ(running.readLine(), "listening\n");
    // A different inode number after the failed listen would show that the file had been replaced.
    // Equal numbers alone do not prove the opposite, so the hand-over below checks that the child
    // is still reached through this path.
    const ino_t socketInode = statOf(socketPath()).st_ino;

    SingleInstance late;
    QString error;
    EXPECT_FALSE(late.listen(&error));
    EXPECT_EQ(error, QStringLiteral("Another Tavro is running: it holds the lock file %1.lock.").arg(socketPath()));
    EXPECT_FALSE(late.isListening());
    EXPECT_EQ(statOf(socketPath()).st_ino, socketInode);

    // The running one still answers.
    EXPECT_EQ(SingleInstance::handOver(), HandOver::Raised);
    ASSERT_TRUE(running.waitForReadyRead(60000));
    EXPECT_EQ(running.readLine(), "raised\n");

    // The end of its standard input is what tells the child to finish; the wait that follows has
    // no time limit of its own.
    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished(-1));
    EXPECT_EQ(running.exitCode(), 0);
    // It took its socket along.
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
}

// A plain QLocalServer takes no lock file, so the lock cannot give the listener away. The expected
// message differs from the one for a held lock, which shows that listen found the live socket
// itself.
TEST_F(SingleInstanceTest, LiveSocketWithoutLockIsNeverRemoved)
{
    QLocalServer other;
    ASSERT_TRUE(other.listen(socketPath()));
    const ino_t socketInode = statOf(socketPath()).st_ino;
    SingleInstance late;
    QString error;
    EXPECT_FALSE(late.listen(&error));
    EXPECT_EQ(error, QStringLiteral("Another Tavro already listens on %1.").arg(socketPath()));
    EXPECT_EQ(statOf(socketPath()).st_ino, socketInode);
    // A fresh connection proves that the path still leads to the other listener. The kernel
    // completes it from the listen queue, so the other server does not have to accept it first.
    QLocalSocket client;
    client.connectToServer(socketPath());
    EXPECT_TRUE(client.waitForConnected(60000));
}

TEST_F(SingleInstanceTest, StaleSocketMeansNotRunningAndIsReplaced)
{
    // There is no file at the path yet. This and the refused connection to the stale file below
    // have to give the same outcome. Neither call needs a serving event loop, as nobody is there
    // to answer.
    EXPECT_EQ(SingleInstance::handOver(), HandOver::NotRunning);
    leaveStaleSocket(socketPath());
    EXPECT_EQ(SingleInstance::handOver(), HandOver::NotRunning);

    SingleInstance first;
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    // The socket at the path is the new one: it answers. (Its inode number tells nothing: the file system may
    // give the freed number of the old one to the new.)
    EXPECT_EQ(handOverServed(), HandOver::Raised);
    // Listening has to set the mode on the replacement as well. With a umask of 022, for example,
    // the stale file had mode 0755.
    EXPECT_EQ(statOf(socketPath()).st_mode & 07777, 0700u);
}

// Only a socket may be cleared away as stale. A regular file could be somebody's data, so listen
// has to fail and leave it in place.
TEST_F(SingleInstanceTest, SomethingElseAtTheSocketPathIsLeftAlone)
{
    QFile file(socketPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance first;
    QString error;
    EXPECT_FALSE(first.listen(&error));
    EXPECT_EQ(error, QStringLiteral("%1 is in the way: it is not a socket.").arg(socketPath()));
    EXPECT_TRUE(S_ISREG(statOf(socketPath()).st_mode));
}

TEST_F(SingleInstanceTest, ListenerThatNeverAnswersCountsAsNotAnswering)
{
    // Listening but never accepting, as a hung instance does: the kernel still completes the connection.
    const QByteArray name = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Called directly on this thread, because the outcome rests on the 200 ms running out and not
    // on a reply. The result must differ from NotRunning, since a process does hold the socket.
    EXPECT_EQ(SingleInstance::handOver(nullptr, std::chrono::milliseconds(200)), HandOver::NoAnswer);
    ::close(fd);
}

// Root is needed because the helper is started with another user id, 65534, as its argument. The
// final hand-over shows that the instance still serves its own user after dropping the other one.
TEST_F(SingleInstanceTest, ForeignUserIsDropped)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    int raises = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raises] { ++raises; });
    QProcess foreign;
    foreign.start(peerProgram(), {QStringLiteral("foreign"), QStringLiteral("65534")});
    ASSERT_TRUE(foreign.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return foreign.state() == QProcess::NotRunning; }));
    EXPECT_EQ(foreign.readAllStandardOutput(), "dropped\n") << foreign.readAllStandardError().toStdString();
    EXPECT_EQ(raises, 0);
    // The same request from this user is served.
    EXPECT_EQ(handOverServed(), HandOver::Raised);
    EXPECT_EQ(raises, 1);
}

// --- The socket's directory ---

struct DirectoryCase
{
    // Becomes part of the test's name, where the test library accepts only letters, digits and
    // underscores.
    const char* name;
    /// Makes the directory to be tried inside `base`; gives its path.
    QString (*make)(const QString& base);
    /// The refusal, with %1 for the directory's path.
    const char* error;
    // Set where the case hands the directory to another user with chown, which an ordinary user
    // may not do.
    bool needsRoot;
};

// Not built on SingleInstanceTest: every case brings its own runtime directory, so the test sets
// the variable and calls application() itself.
class DirectoryRefusal : public testing::TestWithParam<DirectoryCase>
{
};

// Three ways in have to refuse the directory with the same words: listening, handing over and the
// direct check.
TEST_P(DirectoryRefusal, NeitherListensNorHandsOver)
{
    const DirectoryCase& c = GetParam();
    if (c.needsRoot && ::getuid() != 0)
        GTEST_SKIP() << "only root can give a directory away";
    application();
    QTemporaryDir base;
    const QString directory = c.make(base.path());
    ScopedEnv runtime("XDG_RUNTIME_DIR", directory);
    QString named = directory; // as the messages name it
    // The messages name the directory without trailing slashes: a path ending in /link// is
    // expected as /link.
    while (named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QString expected = QString::fromLatin1(c.error).arg(named);

    SingleInstance first;
    QString error;
    EXPECT_FALSE(first.listen(&error));
    EXPECT_EQ(error, expected);
    // exists() follows symbolic links, so in the two link cases this also shows that no socket was
    // made in the link's target.
    EXPECT_FALSE(QFileInfo::exists(directory + QStringLiteral("/TAVRO.0WNDCLASS")));

    // Cleared so that the comparison below cannot pass on the text left by listen.
    error.clear();
    EXPECT_EQ(SingleInstance::handOver(&error), HandOver::Failed);
    EXPECT_EQ(error, expected);

    QString checked;
    // Passing true lets the check make a missing directory. It must not make it accept or repair
    // one that is already there.
    EXPECT_FALSE(SingleInstance::checkPrivateDirectory(directory, true, &checked));
    EXPECT_EQ(checked, expected);
}

// mkdir's mode is cut down by the umask, so chmod sets the wanted bits exactly, the sticky bit
// included. The directory is always called run, so this can be used once for each base.
QString withMode(const QString& base, mode_t mode)
{
    const QString path = base + QStringLiteral("/run");
    EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

// The mode has to equal 0700, not merely keep others out: the sticky case, 01700, gives them no
// access and is refused all the same. The relative case creates nothing, since the form of the
// path is enough for the refusal. The lambdas capture nothing, which is what lets them convert to
// the function pointer in DirectoryCase.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryRefusal,
    testing::Values(DirectoryCase{"open_to_all", [](const QString& base) { return withMode(base, 0755); },
                                  "The directory %1 has mode 0755, not 0700: others could reach it.", false},
                    DirectoryCase{"open_to_group", [](const QString& base) { return withMode(base, 0710); },
                                  "The directory %1 has mode 0710, not 0700: others could reach it.", false},
                    DirectoryCase{"sticky", [](const QString& base) { return withMode(base, 01700); },
                                  "The directory %1 has mode 1700, not 0700: others could reach it.", false},
                    DirectoryCase{"symlink",
                                  [](const QString& base) {
                                      // The target itself would pass every check, so the link is
                                      // the only possible reason for the refusal.
                                      const QString target = withMode(base, 0700);
                                      const QString link = base + QStringLiteral("/link");
                                      EXPECT_TRUE(QFile::link(target, link));
                                      return link;
                                  },
                                  "The directory %1 is a symbolic link.", false},
                    DirectoryCase{"symlink_with_slash",
                                  [](const QString& base) {
                                      const QString target = withMode(base, 0700);
                                      const QString link = base + QStringLiteral("/link");
                                      EXPECT_TRUE(QFile::link(target, link));
                                      // With a slash at the end, lstat would follow the link and
                                      // report the private target. The refusal therefore depends
                                      // on the slashes being taken off before the check.
                                      return link + QStringLiteral("//");
                                  },
                                  "The directory %1 is a symbolic link.", false},
                    DirectoryCase{"plain_file",
                                  [](const QString& base) {
                                      const QString path = base + QStringLiteral("/file");
                                      QFile file(path);
                                      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                                      return path;
                                  },
                                  "%1 is not a directory.", false},
                    DirectoryCase{"other_owner",
                                  [](const QString& base) {
                                      const QString path = withMode(base, 0700);
                                      // The mode is already right, so ownership alone is what is
                                      // wrong here.
                                      EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                                      return path;
                                  },
                                  "The directory %1 belongs to another user.", true},
                    DirectoryCase{"relative", [](const QString&) { return QStringLiteral("run/user"); },
                                  "The directory %1 is not an absolute path.", false}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return std::string(info.param.name); });

// The runtime directory belongs to the login session, so listen reports that it is missing and
// does not create it. For a hand-over the same state is no failure: without the directory no
// instance can be listening there, which gives NotRunning and not Failed.
TEST(SocketDirectory, MissingRuntimeDirectoryIsNotMade)
{
    application();
    QTemporaryDir base;
    const QString missing = base.path() + QStringLiteral("/gone");
    ScopedEnv runtime("XDG_RUNTIME_DIR", missing);
    SingleInstance first;
    QString error;
    EXPECT_FALSE(first.listen(&error));
    EXPECT_EQ(error, QStringLiteral("The directory %1 does not exist.").arg(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(SingleInstance::handOver(), HandOver::NotRunning);
}

TEST(SocketDirectory, PrivateDirectoryIsMadeWithExactlyUserAccess)
{
    QTemporaryDir base;
    const QString path = base.path() + QStringLiteral("/tavro-test");
    // A umask that would leave the directory unusable to its owner: the directory still ends up 0700.
    const mode_t previous = ::umask(0277);
    QString error;
    // Under this umask mkdir with 0700 would give 0500, without write access for the owner, so the
    // mode has to be set explicitly afterwards. The umask belongs to the whole process and is put
    // back before anything is checked.
    const bool made = SingleInstance::checkPrivateDirectory(path, true, &error);
    ::umask(previous);
    EXPECT_TRUE(made) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const struct stat info = statOf(path);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Found again as it is.
    EXPECT_TRUE(SingleInstance::checkPrivateDirectory(path, false, &error));
}

// --- Ticket requests ---

QByteArray text(int length)
{
    return QByteArray(length, 'x');
}

// Builds the bytes by hand, independently of encodeTicketRequest, and checks no lengths, so
// requests that break the bounds can be made as well. The texts a, b, c and d give nine bytes: the
// kind T, then each letter with a null byte behind it.
QByteArray request(const QByteArray& title, const QByteArray& username, const QByteArray& realm, const QByteArray& note)
{
    QByteArray bytes("T");
    for (const QByteArray* field : {&title, &username, &realm, &note}) {
        bytes += *field;
        bytes += '\0';
    }
    return bytes;
}

struct ParseCase
{
    const char* name;
    QByteArray bytes;
    TicketRequestFault fault;
    TicketRequest parsed; // when fault is None
};

class ParseTicketRequest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTicketRequest, ReadsOnlyWellFormedRequests)
{
    const ParseCase& c = GetParam();
    // Starts at a value other than None, so a successful parse has to store None itself.
    TicketRequestFault fault = TicketRequestFault::WrongKind;
    const std::optional<TicketRequest> parsed = parseTicketRequest(c.bytes, &fault);
    // Compared as numbers, which the test library can print when they differ.
    EXPECT_EQ(int(fault), int(c.fault));
    EXPECT_EQ(parsed.has_value(), c.fault == TicketRequestFault::None);
    if (parsed) {
        EXPECT_EQ(*parsed, c.parsed);
        // The writer gives the same bytes back.
        EXPECT_EQ(encodeTicketRequest(*parsed), c.bytes);
    }
}

using F = TicketRequestFault;
// The bounds are 127, 63, 191 and 267 bytes without the terminator, so the longest request has 1 +
// 648 + 4 = 653 bytes. An unterminated text already past its bound counts as too long, not as
// missing its terminator. Input that stops inside a text lacks a terminator; input that stops
// between texts is truncated. Literals with null bytes need their length given, as they would
// otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTicketRequest,
    testing::Values(ParseCase{"good",
                              request("Initialize Ticket", "alice", "EXAMPLE.ORG", "The mail client asks."),
                              F::None,
                              {"Initialize Ticket", "alice", "EXAMPLE.ORG", "The mail client asks."}},
                    ParseCase{"empty_texts", QByteArray("T\0\0\0\0", 5), F::None, {}},
                    ParseCase{"title_at_bound", request(text(127), "", "", ""), F::None, {text(127), "", "", ""}},
                    ParseCase{"title_over", request(text(128), "", "", ""), F::FieldTooLong, {}},
                    ParseCase{"username_at_bound", request("", text(63), "", ""), F::None, {"", text(63), "", ""}},
                    ParseCase{"username_over", request("", text(64), "", ""), F::FieldTooLong, {}},
                    ParseCase{"realm_at_bound", request("", "", text(191), ""), F::None, {"", "", text(191), ""}},
                    ParseCase{"realm_over", request("", "", text(192), ""), F::FieldTooLong, {}},
                    ParseCase{"note_at_bound", request("", "", "", text(267)), F::None, {"", "", "", text(267)}},
                    ParseCase{"note_over", request("", "", "", text(268)), F::FieldTooLong, {}},
                    ParseCase{"all_at_bound",
                              request(text(127), text(63), text(191), text(267)),
                              F::None,
                              {text(127), text(63), text(191), text(267)}},
                    ParseCase{"open_text_past_its_bound", QByteArray("T") + text(128), F::FieldTooLong, {}},
                    ParseCase{"missing_terminator", request("a", "b", "c", "d").chopped(1), F::MissingTerminator, {}},
                    ParseCase{"truncated_after_two", QByteArray("Ta\0b\0", 5), F::Truncated, {}},
                    ParseCase{"kind_only", QByteArray("T"), F::Truncated, {}},
                    ParseCase{"trailing_byte", request("a", "b", "c", "d") + "x", F::TrailingBytes, {}},
                    ParseCase{"fifth_text", QByteArray("T\0\0\0\0\0", 6), F::TrailingBytes, {}},
                    ParseCase{"empty", QByteArray(), F::WrongKind, {}},
                    ParseCase{"raise_kind", QByteArray("R\0\0\0\0", 5), F::WrongKind, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The writer gives no value for anything the parser would refuse or read differently. Four empty
// texts are still a valid request.
TEST(EncodeTicketRequest, RefusesWhatCannotBeRead)
{
    EXPECT_FALSE(encodeTicketRequest({text(128), "", "", ""}));
    EXPECT_FALSE(encodeTicketRequest({"", "", "", text(268)}));
    // The null byte inside the name would end it early: a reader would take al as the username and
    // ice as the realm.
    EXPECT_FALSE(encodeTicketRequest({"", QByteArray("al\0ice", 6), "", ""}));
    EXPECT_EQ(encodeTicketRequest({"", "", "", ""}), QByteArray("T\0\0\0\0", 5));
}

/// A client of the running instance, on this thread's event loop.
class Client
{
public:
    explicit Client(const QString& path)
    {
        // The server may live on this same thread. The connection completes in the kernel before
        // the server accepts it, so the blocking wait below does not need the event loop.
        m_socket.connectToServer(path);
        EXPECT_TRUE(m_socket.waitForConnected(60000)) << m_socket.errorString().toStdString();
    }
    /// Sends without waiting for the server to read: it may end the connection before it has read it all.
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // Hands over what the socket takes at once. Anything left is written while the event loop
        // runs, as in answerAtClose.
        m_socket.flush();
    }
    /// Waits until the server ends the connection; gives all it sent.
    QByteArray answerAtClose()
    {
        // Bytes may arrive over several turns of the loop, so they are collected until the
        // connection is gone. An empty result means that the server closed without answering.
        EXPECT_TRUE(waitFor([this] {
            m_received += m_socket.readAll();
            return m_socket.state() == QLocalSocket::UnconnectedState;
        }));
        return m_received + m_socket.readAll();
    }
    // The socket notices a close while events are served, so this gives the state as of the last
    // turn of the loop.
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }

private:
    QLocalSocket m_socket;
    QByteArray m_received;
};

TEST_F(SingleInstanceTest, TicketRequestIsAnsweredLater)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    std::optional<TicketRequest> received;
    TicketReply held;
    QObject::connect(&first, &SingleInstance::ticketRequested, [&](const TicketRequest& request, TicketReply reply) {
        received = request;
        // The copy outlives the handler and keeps the request open. Without one the connection
        // would be dropped, as UnansweredTicketRequestDropsTheConnection shows.
        held = reply;
    });
    const TicketRequest sent{"Mail needs tickets", "alice", "EXAMPLE.ORG", "For the mail server"};
    Client client(socketPath());
    client.send(*encodeTicketRequest(sent));
    ASSERT_TRUE(waitFor([&] { return received.has_value(); }));
    EXPECT_EQ(*received, sent);
    EXPECT_TRUE(held.isWaiting());
    EXPECT_TRUE(client.isConnected());

    EXPECT_TRUE(held.answer(-1));
    EXPECT_FALSE(held.answer(1)) << "only the first answer counts";
    // Minus one is four bytes of 0xff. That there are exactly four also shows that the second
    // answer sent nothing.
    EXPECT_EQ(client.answerAtClose(), QByteArray("\xff\xff\xff\xff", 4));
}

// The four bytes of the number all differ, so any other byte order would show; the -1 of the test
// before could not reveal it. The answer is given inside the handler, before the signal returns.
TEST_F(SingleInstanceTest, TicketResultIsLittleEndian)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    QObject::connect(&first, &SingleInstance::ticketRequested,
                     [](const TicketRequest&, TicketReply reply) { reply.answer(0x01020304); });
    Client client(socketPath());
    client.send(*encodeTicketRequest({}));
    EXPECT_EQ(client.answerAtClose(), QByteArray("\x04\x03\x02\x01", 4));
}

// The handler lets its reply go without answering. That has to end the connection with no bytes,
// so that the client is not left waiting; the count shows that the request did arrive.
TEST_F(SingleInstanceTest, UnansweredTicketRequestDropsTheConnection)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::ticketRequested,
                     [&requests](const TicketRequest&, TicketReply) { ++requests; });
    Client client(socketPath());
    client.send(*encodeTicketRequest({"t", "u", "r", "n"}));
    EXPECT_EQ(client.answerAtClose(), QByteArray());
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, ClientThatLeavesBeforeTheAnswerIsNoLongerWaitedFor)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    TicketReply held;
    bool received = false;
    QObject::connect(&first, &SingleInstance::ticketRequested, [&](const TicketRequest&, TicketReply reply) {
        held = reply;
        received = true;
    });
    {
        // Leaving the block destroys the client and closes its connection. The wait inside makes
        // sure that the request has been delivered by then.
        Client client(socketPath());
        client.send(*encodeTicketRequest({}));
        ASSERT_TRUE(waitFor([&] { return received; }));
    }
    // The server learns of the departure through its event loop, so the reply may still count as
    // waiting for a few turns.
    EXPECT_TRUE(waitFor([&] { return !held.isWaiting(); }));
    EXPECT_FALSE(held.answer(1));
}

struct MalformedCase
{
    const char* name;
    QByteArray bytes;
};

// Takes the runtime directory from the fixture and adds the parameter through WithParamInterface;
// TestWithParam would bring in testing::Test a second time.
class MalformedRequest : public SingleInstanceTest, public testing::WithParamInterface<MalformedCase>
{
};

TEST_P(MalformedRequest, EndsTheConnectionWithoutEffect)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    // One counter serves both signals, so a malformed request that is taken for either kind is
    // noticed.
    int emitted = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&emitted] { ++emitted; });
    QObject::connect(&first, &SingleInstance::ticketRequested,
                     [&emitted](const TicketRequest&, TicketReply) { ++emitted; });
    Client client(socketPath());
    client.send(GetParam().bytes);
    EXPECT_EQ(client.answerAtClose(), QByteArray());
    EXPECT_EQ(emitted, 0);
    // The server goes on serving.
    EXPECT_EQ(handOverServed(), HandOver::Raised);
    // Exactly one, from the hand-over just made: the malformed request had no late effect either.
    EXPECT_EQ(emitted, 1);
}

// The flood sends 1,048,576 null bytes after the T. Its first five bytes alone would be a complete
// request with empty texts, yet what follows has to keep it from being served. The server may
// close before it has read everything, which is why Client::send does not wait.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedRequest,
                         testing::Values(MalformedCase{"unknown_kind", QByteArray("X")},
                                         MalformedCase{"raise_with_payload", QByteArray("RR")},
                                         MalformedCase{"title_too_long", request(text(128), "", "", "")},
                                         MalformedCase{"open_title_too_long", QByteArray("T") + text(200)},
                                         MalformedCase{"trailing_bytes", request("a", "b", "c", "d") + "more"},
                                         MalformedCase{"flood", QByteArray("T") + QByteArray(1 << 20, '\0')}),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SingleInstanceTest, BytesAfterACompleteRequestEndTheConnection)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    TicketReply held;
    bool received = false;
    QObject::connect(&first, &SingleInstance::ticketRequested, [&](const TicketRequest&, TicketReply reply) {
        held = reply;
        received = true;
    });
    Client client(socketPath());
    client.send(*encodeTicketRequest({}));
    // The extra byte may go out only after the request has been delivered. Sent together with it,
    // it would make the request malformed and the handler would not run.
    ASSERT_TRUE(waitFor([&] { return received; }));
    client.send("x");
    EXPECT_EQ(client.answerAtClose(), QByteArray());
    // The reply is still held, but its connection has ended, so the answer is refused.
    EXPECT_FALSE(held.answer(1));
}

TEST_F(SingleInstanceTest, StalledClientDoesNotBlockARaise)
{
    SingleInstance first;
    // Long enough that the stalled client is still there after the raise, however slow the machine.
    first.setRequestDeadline(std::chrono::hours(1));
    ASSERT_TRUE(first.listen());
    int raises = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raises] { ++raises; });
    Client stalled(socketPath());
    // The title has no terminator and is within its bound, so the server can neither serve nor
    // reject the request and has to keep waiting for more.
    stalled.send(QByteArray("Thalf a title"));
    EXPECT_EQ(handOverServed(), HandOver::Raised);
    EXPECT_EQ(raises, 1);
    EXPECT_TRUE(stalled.isConnected());
}

TEST_F(SingleInstanceTest, StalledClientIsDroppedAtItsDeadline)
{
    SingleInstance first;
    // Short, so that the test ends soon. As in the test above, it is set before listening starts,
    // so it is in force for the first connection.
    first.setRequestDeadline(std::chrono::milliseconds(50));
    ASSERT_TRUE(first.listen());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::ticketRequested,
                     [&requests](const TicketRequest&, TicketReply) { ++requests; });
    Client stalled(socketPath());
    // Two of the four texts are complete and empty. On an open connection this is unfinished and
    // not yet wrong, so it is the deadline that ends it.
    stalled.send(QByteArray("T\0\0", 3));
    EXPECT_EQ(stalled.answerAtClose(), QByteArray());
    EXPECT_EQ(requests, 0);
}

} // namespace
