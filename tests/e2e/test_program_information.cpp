// SPDX-License-Identifier: GPL-2.0-or-later
// `tavro --help` and `tavro --version` of the real program, on a terminal without a display.
#include "tests/e2e/ProgramUsage.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

using tavro::test::kUsage;

namespace {

struct ProgramRun
{
    // Means something only when crashed is false, since QProcess gives no valid exit code for a
    // crashed process. The tests therefore check both.
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

/// Runs the built program without a display; `output` is where its standard output goes, if not to the test.
ProgramRun tavro(const QStringList& arguments, const QString& output = QString())
{
    // Starts from the test's own environment, so the XDG directories that the help test reads are
    // the ones the program sees. Only the variables that could lead Qt to a display or a chosen
    // platform are taken out.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(env);
    // With a redirection nothing reaches the pipe, so the out field stays empty and says nothing
    // about what the program wrote.
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    // TAVRO_BUILD_DIR must be set. Without it the path would shrink to "/bin/tavro", outside the
    // build tree.
    process.start(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    // Gives the program an end of file on standard input, so a read there returns instead of
    // waiting for the time limit.
    process.closeWriteChannel();
    ProgramRun run;
    EXPECT_TRUE(process.waitForFinished(60000)) << "the program hangs";
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(ProgramInformation, VersionIsTheProjectVersion)
{
    const ProgramRun run = tavro({QStringLiteral("--version")});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0);
    // The version macro is a string literal joined at compile time: "1.2" would give "tavro 1.2"
    // and a newline. Comparing the whole output makes any additional line a failure.
    EXPECT_EQ(run.out, QStringLiteral("tavro " TAVRO_PROJECT_VERSION "\n"));
    EXPECT_EQ(run.err, QString());
}

TEST(ProgramInformation, HelpTellsTheOptionsAndWhereTheSettingsAre)
{
    // Only the first argument counts, as for every option.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("--help"), QStringLiteral("-kinit")}}) {
        const ProgramRun run = tavro(arguments);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QString());
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: tavro [OPTION]\n"))) << run.out.toStdString();
        // The space that ends each text keeps a longer word from matching: "--help " is not found
        // in "--helper".
        for (const char* option : {"-kinit, -i ", "-renew, -r ", "-destroy, -d ", "-ms2vexa, -import, -m ",
                                   "-autoinit, -a ", "--help ", "--version "})
            EXPECT_TRUE(run.out.contains(QLatin1String(option))) << option;
        // The settings directory of this user (the test's private one) and the machine's.
        QString settings = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Vexa"));
        // The slash keeps a sibling directory from matching: with home /home/al,
        // /home/alice/.config is left alone, while /home/al/.config/Vexa becomes ~/.config/Vexa.
        // Only the home part is replaced, so the slash stays.
        if (settings.startsWith(QDir::homePath() + QLatin1Char('/')))
            settings.replace(0, QDir::homePath().size(), QStringLiteral("~"));
        EXPECT_TRUE(run.out.contains(QStringLiteral("Settings, written by Tavro's dialogs, are in ") + settings +
                                     QLatin1Char('\n')))
            << run.out.toStdString();
        for (const char* file : {"  Tavro32.conf ", "  Kerberos5.conf ", "  Kerberos4.conf ", "  TicketHelper.conf "})
            EXPECT_TRUE(run.out.contains(QLatin1String(file))) << file;
        // The variable is taken as a single directory. A list separated by colons would not give
        // the path that the help prints.
        const QString policy = QDir(qEnvironmentVariable("XDG_CONFIG_DIRS")).filePath(QStringLiteral("Vexa"));
        EXPECT_TRUE(run.out.contains(QStringLiteral("is read from ") + policy + QStringLiteral(".\n")))
            << run.out.toStdString();
        // In the build tree as in an installed one, the help pages are beside bin/.
        EXPECT_TRUE(
            run.out.contains(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/share/tavro/help/index.html")))
            << run.out.toStdString();
        // For a terminal of 80 columns; only a path of this machine may be longer.
        for (const QString& line : run.out.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1Char('/'))) {
                EXPECT_LE(line.size(), 80) << line.toStdString();
            }
        }
    }
}

TEST(ProgramInformation, EverythingElseStillShowsTheUsage)
{
    // Near misses in dashes, case, ending or an added value, which show that the two options are
    // matched exactly. They end with status 1 and the usage on standard error, whereas real help
    // goes to standard output with status 0.
    for (const char* argument :
         {"-help", "--HELP", "--help=all", "-version", "--Version", "--versions", "/help", "-h", "-?", "help"}) {
        const ProgramRun run = tavro({QLatin1String(argument)});
        EXPECT_FALSE(run.crashed) << argument;
        EXPECT_EQ(run.exitCode, 1) << argument;
        EXPECT_EQ(run.err, kUsage) << argument;
        EXPECT_EQ(run.out, QString()) << argument;
    }
}

TEST(ProgramInformation, AnOutputThatCannotBeWrittenIsAFailure)
{
    for (const char* argument : {"--version", "--help"}) {
        // On Linux, opening /dev/full succeeds but writing to it fails for lack of space. Short
        // output may sit in a buffer until it is flushed, so the program has to notice a failure
        // that late to end with status 1.
        const ProgramRun run = tavro({QLatin1String(argument)}, QStringLiteral("/dev/full"));
        EXPECT_FALSE(run.crashed) << argument;
        EXPECT_EQ(run.exitCode, 1) << argument;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tavro: "))) << run.err.toStdString();
    }
}

} // namespace
