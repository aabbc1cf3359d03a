// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop entry and the AppStream description: both validate, they agree with each other and with the
// build, an install puts them where the desktop looks, and the entry names the class of the program's window.
#include "tests/e2e/X11Session.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <map>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

const QString kApplicationId = QStringLiteral("org.tavro.Tavro");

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

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Finished
{
    int exitCode = -1;
    QString output;
};

Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + QStringLiteral(" did not run: ") + process.errorString()};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

/// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QByteArray& text)
{
    std::map<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && !line.startsWith(QLatin1Char('#')))
            keys[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return keys;
}

struct Metainfo
{
    QString id;
    QString launchable;
    QStringList binaries;
    QStringList releases;
    QString error;
};

Metainfo metainfo(const QByteArray& text)
{
    Metainfo info;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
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
        EXPECT_FALSE(remark.match(result.output).hasMatch()) << result.output.toStdString();
    }
}

TEST(DesktopFiles, AgreeWithEachOtherAndWithTheBuild)
{
    const std::map<QString, QString> entry = desktopEntry(readFile(desktopEntryFile()));
    const Metainfo info = metainfo(readFile(metainfoFile()));
    ASSERT_TRUE(info.error.isEmpty()) << info.error.toStdString();

    EXPECT_EQ(info.id, kApplicationId);
    EXPECT_EQ(info.launchable, kApplicationId + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.count(QStringLiteral("Icon")) && entry.count(QStringLiteral("Exec")));
    EXPECT_EQ(entry.at(QStringLiteral("Icon")), kApplicationId);
    // The entry starts the program the metainfo says the package provides, by the name it is installed under.
    const QString program = entry.at(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(program, QStringLiteral("tavro"));
    EXPECT_TRUE(info.binaries.contains(program)) << info.binaries.join(QLatin1Char(' ')).toStdString();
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
    const Finished install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), buildFile(QString()),
                                                           QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString installedEntry = prefix.filePath(QStringLiteral("share/applications/%1.desktop").arg(kApplicationId));
    const QString installedMetainfo =
        prefix.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kApplicationId));
    ASSERT_TRUE(QFile::exists(installedEntry)) << install.output.toStdString();
    ASSERT_TRUE(QFile::exists(installedMetainfo)) << install.output.toStdString();
    EXPECT_EQ(readFile(installedEntry), readFile(desktopEntryFile()));
    EXPECT_EQ(readFile(installedMetainfo), readFile(metainfoFile()));
}

TEST(DesktopFiles, NameTheClassOfTheProgramsWindow)
{
    const std::map<QString, QString> entry = desktopEntry(readFile(desktopEntryFile()));
    ASSERT_TRUE(entry.count(QStringLiteral("StartupWMClass")));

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
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString krb5Conf = home.filePath(QStringLiteral("krb5.conf"));
    {
        QFile file(krb5Conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[libdefaults]\n    default_realm = DESKTOP.TEST\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KRB5_CONFIG"), krb5Conf);
    env.insert(QStringLiteral("KRB5CCNAME"), QStringLiteral("FILE:") + home.filePath(QStringLiteral("cache")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(buildFile(QStringLiteral("bin/tavro")), {});
    ASSERT_TRUE(program.waitForStarted());
    QString window;
    const bool shown = waitWhileRunning(program, [&] {
        window = xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral("^Tavro( |$)")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    });
    QString wmClass;
    if (shown) {
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert(QStringLiteral("DISPLAY"), display);
        wmClass = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")}, onDisplay)
                      .output.trimmed();
    }
    program.terminate();
    program.waitForFinished(-1);
    ASSERT_TRUE(shown) << "the main window did not appear";

    // WM_CLASS(STRING) = "instance", "class": a desktop matches the class against StartupWMClass.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("= \"[^\"]*\", \"([^\"]*)\"$")).match(wmClass);
    ASSERT_TRUE(match.hasMatch()) << wmClass.toStdString();
    EXPECT_EQ(match.captured(1), entry.at(QStringLiteral("StartupWMClass")));
}

} // namespace
