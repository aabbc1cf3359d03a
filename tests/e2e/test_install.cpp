// SPDX-License-Identifier: GPL-2.0-or-later
// `cmake --install` of this build into a temporary prefix, the tree moved somewhere else, and the moved programs run.
#include "tests/e2e/ProgramUsage.h"
#include "tests/kdc/KerberosEnvironment.h"
#include "tests/kdc/PrivateKdc.h"
#include "tests/kdc/TestKdc.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using tavro::test::KerberosEnvironment;
using tavro::test::PrivateKdc;
using tavro::test::TestKdc;

using tavro::test::kUsage;

namespace {

/// Only a safety net for a program that hangs: every run is expected to end long before.
constexpr int kHangMs = 120000;

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct ProgramRun
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

/// The environment of a program run from the terminal, without a display.
QProcessEnvironment terminalEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

ProgramRun finish(QProcess& process)
{
    ProgramRun run;
    const bool finished = process.waitForFinished(kHangMs);
    EXPECT_TRUE(finished) << process.program().toStdString() << " hangs";
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out += QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err += QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(terminalEnvironment());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    process.closeWriteChannel();
    return finish(process);
}

/// Width and height from a PNG file's header; nothing when it is no PNG.
std::optional<std::pair<quint32, quint32>> pngSize(const QString& file)
{
    QFile png(file);
    if (!png.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = png.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto be32 = [&](int at) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | static_cast<quint8>(head[at + i]);
        return value;
    };
    return std::pair{be32(16), be32(20)};
}

/**
 * The texts in `content` that begin with `root`, each up to the first byte that cannot be part of a path, except
 * the names of source files: where the code was compiled is what the sanitizers' and assertions' records of a
 * Debug build say, as debug information does.
 */
QList<QByteArray> pathsBelow(const QByteArray& content, const QByteArray& root)
{
    static const QRegularExpression sourceFile(QStringLiteral("\\.(h|cpp|c)$"));
    QList<QByteArray> paths;
    for (qsizetype at = content.indexOf(root); at >= 0; at = content.indexOf(root, at + 1)) {
        qsizetype end = at;
        while (end < content.size() && content[end] > ' ' && static_cast<unsigned char>(content[end]) < 0x7f)
            ++end;
        const QByteArray path = content.mid(at, end - at);
        if (!sourceFile.match(QString::fromLatin1(path)).hasMatch())
            paths.append(path);
    }
    return paths;
}

bool isElf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f"
                                                       "ELF";
}

/**
 * The tree is installed once for all tests of this file: into a prefix that is then moved away, so that whatever
 * would still name the prefix it was installed into finds nothing there.
 */
class InstalledTree : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_work = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_work->isValid());
        const QString staged = s_work->filePath(QStringLiteral("staged"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TAVRO_CMAKE_COMMAND),
                      {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), staged});
        ASSERT_TRUE(install.waitForFinished(kHangMs));
        s_installLog = QString::fromLocal8Bit(install.readAll());
        ASSERT_EQ(install.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(install.exitCode(), 0) << s_installLog.toStdString();

        ASSERT_TRUE(QDir().mkpath(s_work->filePath(QStringLiteral("elsewhere"))));
        s_prefix = QFileInfo(s_work->filePath(QStringLiteral("elsewhere/tavro"))).absoluteFilePath();
        ASSERT_TRUE(QDir().rename(staged, s_prefix));
        ASSERT_FALSE(QFileInfo::exists(staged));
    }

    static void TearDownTestSuite() { s_work.reset(); }

    static QString buildDir() { return qEnvironmentVariable("TAVRO_BUILD_DIR"); }
    static QString installed(const QString& relative) { return s_prefix + QLatin1Char('/') + relative; }

    /// Every file of the moved tree, relative to its prefix.
    static QStringList installedFiles()
    {
        QStringList files;
        QDirIterator it(s_prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(s_prefix).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    static inline std::unique_ptr<QTemporaryDir> s_work;
    static inline QString s_prefix;
    static inline QString s_installLog;
};

} // namespace

TEST_F(InstalledTree, HoldsTheProgramsTheirFilesAndNothingOfTheTestsOrTheDemo)
{
    const QStringList files = installedFiles();
    QStringList expected = {QStringLiteral("bin/tavro"),
                            QStringLiteral("bin/tavro-conf"),
                            QStringLiteral("bin/tavro-request"),
                            QStringLiteral("lib/tavro/libostrel64.so"),
                            QStringLiteral("lib/tavro/libtavrow64.so"),
                            QStringLiteral("share/doc/tavro/copyright"),
                            QStringLiteral("share/icons/hicolor/scalable/apps/org.tavro.Tavro.svg"),
                            QStringLiteral("share/man/man1/tavro.1"),
                            QStringLiteral("share/man/man1/tavro-conf.1"),
                            QStringLiteral("share/man/man1/tavro-request.1")};
    for (int size : kIconSizes)
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/org.tavro.Tavro.png").arg(size);
    const QStringList pages =
        QDir(QStringLiteral(TAVRO_SOURCE_DIR "/resources/help")).entryList({"*.html", "*.css"}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html")));
    for (const QString& page : pages)
        expected << QStringLiteral("share/tavro/help/") + page;
    for (const QString& file : expected)
        EXPECT_TRUE(files.contains(file)) << file.toStdString() << " is not installed:\n" << s_installLog.toStdString();

    // Beyond these only the desktop's files named after the application id (its entry, its metainfo, its bus
    // service) and the package's documents: no test, test KDC tool, fuzzer, benchmark or demo script.
    const QRegularExpression desktopFile(
        QStringLiteral("^share/[a-z0-9-]+(/[a-z0-9-]+)*/org\\.tavro\\.Tavro\\.[a-z.]+$"));
    for (const QString& file : files) {
        if (expected.contains(file) || desktopFile.match(file).hasMatch() ||
            file.startsWith(QLatin1String("share/doc/tavro/")))
            continue;
        ADD_FAILURE() << file.toStdString() << " should not be installed";
    }

    for (const char* program : {"bin/tavro", "bin/tavro-conf", "bin/tavro-request"}) {
        const QFileInfo info(installed(QLatin1String(program)));
        EXPECT_TRUE(info.isExecutable()) << program;
        EXPECT_TRUE(isElf(info.filePath())) << program;
    }
}

TEST_F(InstalledTree, IconsHelpPagesAndManualPagesAreWhole)
{
    // The scalable icon is the program's own, the PNGs are drawn from it at their sizes.
    QFile svg(installed(QStringLiteral("share/icons/hicolor/scalable/apps/org.tavro.Tavro.svg")));
    QFile source(QStringLiteral(TAVRO_SOURCE_DIR "/resources/icons/tavro.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(svg.readAll(), source.readAll());
    for (int size : kIconSizes) {
        const QString png = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/org.tavro.Tavro.png").arg(size));
        const auto dimensions = pngSize(png);
        ASSERT_TRUE(dimensions.has_value()) << png.toStdString() << " is no PNG";
        EXPECT_EQ(dimensions->first, quint32(size)) << png.toStdString();
        EXPECT_EQ(dimensions->second, quint32(size)) << png.toStdString();
    }

    // The help pages as they are in the program.
    const QDir pages(QStringLiteral(TAVRO_SOURCE_DIR "/resources/help"));
    for (const QString& page : pages.entryList({"*.html", "*.css"}, QDir::Files)) {
        QFile copy(installed(QStringLiteral("share/tavro/help/") + page));
        QFile original(pages.filePath(page));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << page.toStdString();
        ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << page.toStdString();
        EXPECT_EQ(copy.readAll(), original.readAll()) << page.toStdString();
    }

    // The manual pages format without a warning, carry the version and name their command.
    for (const QString& command :
         {QStringLiteral("tavro"), QStringLiteral("tavro-request"), QStringLiteral("tavro-conf")}) {
        const QString page = installed(QStringLiteral("share/man/man1/%1.1").arg(command));
        QProcess groff;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        groff.setProcessEnvironment(env);
        groff.start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                                              QStringLiteral("-z"), page});
        ASSERT_TRUE(groff.waitForStarted()) << "groff (Debian package groff-base) is missing";
        const ProgramRun run = finish(groff);
        EXPECT_EQ(run.exitCode, 0) << page.toStdString();
        EXPECT_EQ(run.err, QString()) << page.toStdString();
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("\"Tavro " TAVRO_PROJECT_VERSION "\""))) << page.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))))
            << page.toStdString() << " has a placeholder left";
        QString escaped = command;
        escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        EXPECT_TRUE(text.contains(QStringLiteral(".SH NAME\n") + escaped + QStringLiteral(" \\- ")))
            << page.toStdString();
    }
}

TEST_F(InstalledTree, NamesNoPathOfTheBuild)
{
    const QStringList roots = {buildDir(), s_work->filePath(QStringLiteral("staged"))};
    const QString stripped = s_work->filePath(QStringLiteral("stripped"));
    for (const QString& file : installedFiles()) {
        QString path = installed(file);
        if (isElf(path)) {
            // A program or library finds what it needs by the system's search or beside itself, never in the build.
            QProcess readelf;
            readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), path});
            ASSERT_TRUE(readelf.waitForStarted()) << "readelf (Debian package binutils) is missing";
            const ProgramRun run = finish(readelf);
            ASSERT_EQ(run.exitCode, 0) << file.toStdString() << ": " << run.err.toStdString();
            for (const QString& line : run.out.split(QLatin1Char('\n'))) {
                if (!line.contains(QLatin1String("(RPATH)")) && !line.contains(QLatin1String("(RUNPATH)")))
                    continue;
                const QString paths = line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
                for (const QString& entry : paths.split(QLatin1Char(':'), Qt::SkipEmptyParts))
                    EXPECT_TRUE(entry.startsWith(QLatin1String("$ORIGIN")))
                        << file.toStdString() << " searches " << entry.toStdString();
            }
            // Debug information names where it was built, as it should; nothing else may.
            QProcess objcopy;
            objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("--strip-debug"), path, stripped});
            ASSERT_TRUE(objcopy.waitForStarted()) << "objcopy (Debian package binutils) is missing";
            const ProgramRun strip = finish(objcopy);
            ASSERT_EQ(strip.exitCode, 0) << file.toStdString() << ": " << strip.err.toStdString();
            path = stripped;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray content = f.readAll();
        for (const QString& root : roots) {
            for (const QByteArray& named : pathsBelow(content, QFile::encodeName(root + QLatin1Char('/'))))
                ADD_FAILURE() << file.toStdString() << " names " << named.toStdString();
        }
    }
}

TEST_F(InstalledTree, MovedProgramsAnswer)
{
    ProgramRun run = runProgram(installed(QStringLiteral("bin/tavro")), {QStringLiteral("-x")});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, QString());

    run = runProgram(installed(QStringLiteral("bin/tavro")), {QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("tavro " TAVRO_PROJECT_VERSION "\n"));

    // The moved program names the help pages of the moved tree.
    run = runProgram(installed(QStringLiteral("bin/tavro")), {QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(installed(QStringLiteral("share/tavro/help/index.html")))) << run.out.toStdString();

    run = runProgram(installed(QStringLiteral("bin/tavro-conf")), {QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("NAME\n    tavro-conf - "))) << run.out.toStdString();

    run = runProgram(installed(QStringLiteral("bin/tavro-request")), {QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: "))) << run.out.toStdString();
}

TEST_F(InstalledTree, MovedProgramGetsTicketsWithTheLibrariesOfTheMovedTree)
{
    // A realm of its own: this test must not depend on who else uses or stops a shared one meanwhile.
    const PrivateKdc realm(QStringLiteral("INSTALL.TEST"));
    const TestKdc& kdc = realm.kdc();
    const KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("installed"));
    const QString password = kdc.addPrincipal(name);

    // The moved tavro-conf reads the configuration through MIT Kerberos.
    ProgramRun conf = runProgram(installed(QStringLiteral("bin/tavro-conf")),
                                 {QStringLiteral("get"), QStringLiteral("libdefaults/default_realm")});
    EXPECT_EQ(conf.exitCode, 0) << conf.err.toStdString();
    EXPECT_EQ(conf.out, kdc.realm + QLatin1Char('\n'));

    QProcess tavro;
    tavro.setProcessEnvironment(terminalEnvironment());
    tavro.start(installed(QStringLiteral("bin/tavro")), {QStringLiteral("-kinit")});
    ASSERT_TRUE(tavro.waitForStarted());

    // While it asks for the user name, both libraries are bound: they are the moved tree's.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("User name") && tavro.state() == QProcess::Running && clock.elapsed() < kHangMs) {
        tavro.waitForReadyRead(1000);
        out += tavro.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("User name")) << out.toStdString() << tavro.readAllStandardError().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(tavro.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    const QString libraries = QFileInfo(installed(QStringLiteral("lib/tavro"))).canonicalFilePath();
    for (const char* library : {"libtavrow64.so", "libostrel64.so"}) {
        QStringList paths;
        for (const QString& line : mapped.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('/') + QLatin1String(library)))
                paths << line.section(QLatin1Char(' '), -1);
        }
        paths.removeDuplicates();
        EXPECT_EQ(paths, QStringList{libraries + QLatin1Char('/') + QLatin1String(library)}) << mapped.toStdString();
    }

    tavro.write((name + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
    tavro.closeWriteChannel();
    ProgramRun run = finish(tavro);
    run.out.prepend(QString::fromLocal8Bit(out));
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(kdc.klist(krb5.cacheName()).contains(QStringLiteral("Default principal: %1@%2").arg(name, kdc.realm)));
}
