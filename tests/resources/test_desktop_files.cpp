// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop entry and the AppStream description: both validate, they agree with each other and with the
// build, an install puts them where the desktop looks, and the entry names the class of the program's window on
// X11 and its application id on Wayland.
#include "tests/e2e/X11Session.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <map>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::programOnDisplay;
using tavro::test::readBytes;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

// The tests read the two source files as data and then compare them with the build, an installed
// tree and a running program. run() executes a tool and hands back its merged output, while
// desktopEntry() and metainfo() turn the files' text into values that can be compared. The last
// two tests start a private display server, wait until it takes clients, start the built program
// on it and read what its window announces. Both stop the program before they assert on what they
// captured, so a failed assertion does not leave it to be killed by a destructor. File names,
// installed paths and expected ids derive from kApplicationId.
const QString kApplicationId = QStringLiteral("org.tavro.Tavro");

// The macro has to expand to a quoted string literal: it is joined with the slash at compile time,
// inside QStringLiteral.
QString sourceFile(const QString& name)
{
    return QStringLiteral(TAVRO_DESKTOP_SOURCE_DIR "/") + name;
}

QString desktopEntryFile()
{
    return sourceFile(kApplicationId + QStringLiteral(".desktop"));
}

QString metainfoFile()
{
    return sourceFile(kApplicationId + QStringLiteral(".metainfo.xml"));
}

// How a child process ended. An exitCode of -1 means that it did not start or did not end
// normally, and output then holds an error message instead of what the process printed.
struct Finished
{
    int exitCode = -1;
    QString output;
};

// Blocks without a time limit, so it suits tools that end by themselves, not servers. An empty env
// leaves the child with this process's environment, as QProcess does when none is set.
Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    // Errors and ordinary output arrive in one text, so a validator's remarks are found and shown
    // whichever stream it writes them to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Both conditions are needed: waitForFinished() is false for a program that never started, but
    // true for one that crashed, which only exitStatus() tells apart.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + QStringLiteral(" did not run: ") + process.errorString()};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

/// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QByteArray& text)
{
    // A key that occurs twice in the group keeps its last value.
    std::map<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Any group header ends the group before it. Without this, the Exec or Icon of a later
        // action group would overwrite the main entry's.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The split is at the first equals sign, so a value may contain more of them: "Exec=tavro
        // --a=b" gives the key "Exec" and the value "tavro --a=b". A position of -1 (no sign) or 0
        // (no key) drops the line.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && !line.startsWith(QLatin1Char('#')))
            keys[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return keys;
}

// What the tests need from the AppStream file. The lists keep document order, which the version
// check relies on when it takes the first release. The error is empty for well-formed XML.
struct Metainfo
{
    QString id;
    QString launchable;
    QStringList binaries;
    QStringList releases;
    QString error;
};

// Elements are matched by name at whatever depth they stand, and a second id or launchable would
// replace the first.
Metainfo metainfo(const QByteArray& text)
{
    Metainfo info;
    QXmlStreamReader xml(text);
    // atEnd() also becomes true after a parse error, so malformed text ends the loop and is
    // reported through info.error, beside whatever was read before it.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        // readElementText() moves the reader to the element's end tag. In its default mode a child
        // element inside is an error, which ends the loop too.
        if (name == QLatin1String("id"))
            info.id = xml.readElementText();
        else if (name == QLatin1String("launchable"))
            info.launchable = xml.readElementText();
        else if (name == QLatin1String("binary"))
            info.binaries << xml.readElementText();
        else if (name == QLatin1String("release"))
            info.releases << xml.attributes().value(QLatin1String("version")).toString();
    }
    if (xml.hasError())
        info.error = xml.errorString();
    return info;
}

TEST(DesktopFiles, PassTheirValidators)
{
    struct Validator
    {
        QString program;
        QStringList arguments;
    };
    // With --no-net the result does not depend on whether the addresses in the metainfo can be
    // reached from the test machine.
    const Validator validators[] = {
        {QStringLiteral("desktop-file-validate"), {desktopEntryFile()}},
        {QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfoFile()}},
    };
    // Hints and remarks count too: a desktop shows an entry that only just passes as badly as one that fails.
    const QRegularExpression remark(QStringLiteral("(^|\\n)([EWI]: |.*: (error|warning|hint): )"));
    for (const Validator& validator : validators) {
        SCOPED_TRACE(validator.program.toStdString());
        const Finished result = run(validator.program, validator.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        // An exit code of 0 can still come with remarks. The pattern takes a line that begins with
        // a letter code, such as "W: text", as well as one with the word after a prefix, such as
        // "name.desktop: hint: text".
        EXPECT_FALSE(remark.match(result.output).hasMatch()) << result.output.toStdString();
    }
}

TEST(DesktopFiles, AgreeWithEachOtherAndWithTheBuild)
{
    const std::map<QString, QString> entry = desktopEntry(readBytes(desktopEntryFile()));
    const Metainfo info = metainfo(readBytes(metainfoFile()));
    ASSERT_TRUE(info.error.isEmpty()) << info.error.toStdString();

    EXPECT_EQ(info.id, kApplicationId);
    EXPECT_EQ(info.launchable, kApplicationId + QStringLiteral(".desktop"));
    // This has to stop the test, because at() on the map throws for a key that is not there.
    ASSERT_TRUE(entry.count(QStringLiteral("Icon")) && entry.count(QStringLiteral("Exec")));
    EXPECT_EQ(entry.at(QStringLiteral("Icon")), kApplicationId);
    // The entry starts the program the metainfo says the package provides, by the name it is installed under.
    const QString program = entry.at(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    // section() has cut the command at its first space, so "tavro %u" would also count as "tavro".
    EXPECT_EQ(program, QStringLiteral("tavro"));
    EXPECT_TRUE(info.binaries.contains(program)) << info.binaries.join(QLatin1Char(' ')).toStdString();
    // The reverse check: a binary promised by the metainfo has to exist in the build tree, not
    // just be named consistently.
    for (const QString& binary : info.binaries)
        EXPECT_TRUE(QFile::exists(buildFile(QStringLiteral("bin/") + binary))) << binary.toStdString();
    // Software centres show the first release as the version the package brings.
    ASSERT_FALSE(info.releases.isEmpty());
    EXPECT_EQ(info.releases.first(), QStringLiteral(TAVRO_PROJECT_VERSION))
        << "the newest release of the metainfo is not the project's version";
}

TEST(DesktopFiles, AreInstalledWhereTheDesktopLooks)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // The temporary prefix keeps the install out of the system's folders, and QTemporaryDir
    // deletes the tree when the test ends.
    const Finished install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), buildFile(QString()),
                                                           QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString installedEntry = prefix.filePath(QStringLiteral("share/applications/%1.desktop").arg(kApplicationId));
    const QString installedMetainfo =
        prefix.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kApplicationId));
    ASSERT_TRUE(QFile::exists(installedEntry)) << install.output.toStdString();
    ASSERT_TRUE(QFile::exists(installedMetainfo)) << install.output.toStdString();
    // Compared byte for byte: the install has to copy the files as they are, with no substitution
    // on the way.
    EXPECT_EQ(readBytes(installedEntry), readBytes(desktopEntryFile()));
    EXPECT_EQ(readBytes(installedMetainfo), readBytes(metainfoFile()));
}

TEST(DesktopFiles, NameTheClassOfTheProgramsWindow)
{
    const std::map<QString, QString> entry = desktopEntry(readBytes(desktopEntryFile()));
    ASSERT_TRUE(entry.count(QStringLiteral("StartupWMClass")));

    // Declared before the window manager and the program, so it is destroyed after them and they
    // do not lose their server while they still run.
    Xvfb xvfb;
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    // A desktop has its window manager; it also keeps the server from resetting when the program's look for a
    // display, its first client, disconnects.
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(waitWhileRunning(windowManager.process(), [&] { return windowManagerReady(display); }))
        << "the window manager did not start";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString krb5Conf = home.filePath(QStringLiteral("krb5.conf"));
    {
        // The inner scope closes the file, and with that flushes it, before the program reads it.
        QFile file(krb5Conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[libdefaults]\n    default_realm = DESKTOP.TEST\n");
    }
    QProcessEnvironment env = programOnDisplay(display, home.path());
    ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
    env.insert(QStringLiteral("KRB5_CONFIG"), krb5Conf);
    // The cache file is not created here, so the program starts without tickets and does not touch
    // those of the user who runs the tests.
    env.insert(QStringLiteral("KRB5CCNAME"), QStringLiteral("FILE:") + home.filePath(QStringLiteral("cache")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(buildFile(QStringLiteral("bin/tavro")), {});
    ASSERT_TRUE(program.waitForStarted());
    QString window;
    const bool shown = waitWhileRunning(program, [&] {
        // xdotool prints one window id per line and the first is taken. The pattern accepts
        // "Tavro" and "Tavro - x" but not a longer word such as "Tavros".
        window = xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral("^Tavro( |$)")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    });
    QString wmClass;
    if (shown) {
        // The environment passed to run() replaces the inherited one, so it starts from the
        // system's, which keeps PATH for finding xprop, and changes just the display.
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert(QStringLiteral("DISPLAY"), display);
        wmClass = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")}, onDisplay)
                      .output.trimmed();
    }
    // Stopped before the assertion on shown, which returns from the test at once when it fails. By
    // now the class has been read, so the window is no longer needed.
    program.terminate();
    program.waitForFinished(-1);
    ASSERT_TRUE(shown) << "the main window did not appear";

    // WM_CLASS(STRING) = "instance", "class": a desktop matches the class against StartupWMClass.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("= \"[^\"]*\", \"([^\"]*)\"$")).match(wmClass);
    // For a line ending in = "tavro", "Tavro" the capture is the second string, Tavro. Output
    // without the property does not match and is printed instead.
    ASSERT_TRUE(match.hasMatch()) << wmClass.toStdString();
    EXPECT_EQ(match.captured(1), entry.at(QStringLiteral("StartupWMClass")));
}

/// Whether a client can connect to the Unix socket at `path` now: the server has bound it and listens.
bool accepts(const QString& path)
{
    // The socket address takes bytes, so the path is converted to the file system's encoding first
    // and its length is measured in those bytes.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // A name that fills sun_path entirely is refused too: the copy below brings no terminator, and
    // relies on at least one byte of the zeroed address staying zero behind it.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // SOCK_CLOEXEC keeps the descriptor out of child processes started while it is open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The existence of the socket file would not be enough, as it appears at bind() and connecting
    // is refused until the server listens. The connection is closed at once; just its success
    // counts.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(DesktopFiles, NameTheApplicationIdOfTheProgramsWaylandWindow)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A runtime folder of the test's own keeps its socket apart from those of a running session.
    // The mode 0700 below is what the XDG rules ask of such a folder.
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString socketName = QStringLiteral("wayland-tavro-test");

    // A compositor without a screen: weston's headless back end.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables go, so that neither the compositor nor the program, whose environment is
    // copied from this one, attaches to the session the tests are started from.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    QProcess weston;
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.setStandardOutputFile(QProcess::nullDevice());
    weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                            QStringLiteral("--socket=") + socketName, QStringLiteral("--idle-time=0"),
                                            QStringLiteral("--log=") + home.filePath(QStringLiteral("weston.log"))});
    ASSERT_TRUE(weston.waitForStarted()) << "weston did not start: " << weston.errorString().toStdString();
    const QString socket = runtime + QLatin1Char('/') + socketName;
    const bool listening = waitWhileRunning(weston, [&] { return accepts(socket); });

    // The client's side of the protocol on its standard error: the id the window gives itself is there.
    QString appId;
    // Gathers everything read so far and is searched as a whole each time, since one read may end
    // in the middle of a protocol line.
    QString log;
    if (listening) {
        // The copy keeps XDG_RUNTIME_DIR, against which a Wayland client resolves the plain socket
        // name in WAYLAND_DISPLAY.
        QProcessEnvironment programEnv = env;
        programEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
        programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        programEnv.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        // An address where nothing listens keeps the program off the desktop's session bus.
        programEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        programEnv.insert(QStringLiteral("KRB5_CONFIG"), home.filePath(QStringLiteral("krb5.conf")));
        programEnv.insert(QStringLiteral("KRB5CCNAME"),
                          QStringLiteral("FILE:") + home.filePath(QStringLiteral("cache")));
        QProcess program;
        program.setProcessEnvironment(programEnv);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(buildFile(QStringLiteral("bin/tavro")), {});
        program.waitForStarted();
        const QRegularExpression setAppId(QStringLiteral("xdg_toplevel@\\d+\\.set_app_id\\(\"([^\"]*)\"\\)"));
        waitWhileRunning(program, [&] {
            log += QString::fromLocal8Bit(program.readAll());
            const QRegularExpressionMatch match = setAppId.match(log);
            if (match.hasMatch())
                appId = match.captured(1);
            return match.hasMatch();
        });
        program.terminate();
        program.waitForFinished(-1);
    }
    // Reached whether or not the socket came up, and before the assertions, so the log they print
    // is the complete one of an ended compositor.
    weston.terminate();
    weston.waitForFinished(-1);
    ASSERT_TRUE(listening) << "weston ended before it listened on " << socket.toStdString() << ":\n"
                           << readBytes(home.filePath(QStringLiteral("weston.log"))).toStdString();
    ASSERT_FALSE(appId.isEmpty()) << "the program gave its window no application id:\n"
                                  << log.right(4000).toStdString();

    // A compositor finds the entry as <application id>.desktop.
    EXPECT_EQ(appId + QStringLiteral(".desktop"), QFileInfo(desktopEntryFile()).fileName());
}

} // namespace
