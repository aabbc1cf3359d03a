// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-conf, the real binary: each command, --dry-run, --file and KRB5_CONFIG, and every error with its exit
// status and message.
#include "tests/kdc/ProcessRunner.h"
#include "tests/krb5config/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using tavro::test::ProcessResult;
using tavro::test::ProcessSpec;
using tavro::test::readBytes;
using tavro::test::writeBytes;

namespace {

// The tests compare against this text byte for byte, so a change here also changes the expected
// edits, the hunk header of the dry run and the error texts that quote its names. It holds a
// comment, tab indentation, a repeated relation and a name that occurs in several places, so that
// an edit reaching too far shows up.
const QByteArray kConfig = "# kept as it is\n"
                           "[libdefaults]\n"
                           "\tdefault_realm = EXAMPLE.TEST\n"
                           "\n"
                           "[realms]\n"
                           "\tEXAMPLE.TEST = {\n"
                           "\t\tkdc = kdc1.example.test\n"
                           "\t\tkdc = kdc2.example.test:88\n"
                           "\t}\n"
                           "\n"
                           "[domain_realm]\n"
                           "\t.example.test = EXAMPLE.TEST\n";

// TAVRO_BUILD_DIR must be set for the test run. When it is unset the path comes out as
// /bin/tavro-conf, which is not the binary of the build.
QString program()
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro-conf");
}

class TavroConf : public testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir makes its folder for the owner alone. NoPermission may run the program as
        // another user, who has to get through this folder to reach both the configuration and the
        // copied binary.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_path = m_dir.filePath(QStringLiteral("krb5.conf"));
        writeBytes(m_path, kConfig);
    }

    // Puts --file and the test's configuration in front of the arguments unless withFile is false.
    // Pass false when the arguments carry their own --file, when KRB5_CONFIG is to choose the
    // file, or when the executable is a wrapper that would take --file as an option of its own.
    ProcessResult run(QStringList arguments, bool withFile = true, const QMap<QString, QString>& environment = {},
                      const QString& executable = program())
    {
        if (withFile)
            arguments = QStringList{QStringLiteral("--file"), m_path} + arguments;
        ProcessSpec spec;
        spec.program = executable;
        spec.arguments = arguments;
        spec.environment = environment;
        // Even a run without --file is pointed at the temporary file, so that it does not fall
        // back to the machine's own Kerberos configuration. A KRB5_CONFIG given by the caller
        // wins.
        if (!spec.environment.contains(QStringLiteral("KRB5_CONFIG")))
            spec.environment.insert(QStringLiteral("KRB5_CONFIG"), m_path);
        return tavro::test::runProcess(spec);
    }

    // googletest builds a new fixture for each test, so each has its own folder, deleted with the
    // fixture. A test that takes away write permission must give it back before then, or the
    // deletion fails for an ordinary user.
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(TavroConf, GetPrintsOneValuePerLine)
{
    // The relation occurs twice in the block. Both values are expected in file order, without the
    // name, and with the port left on the second.
    const ProcessResult result = run({QStringLiteral("get"), QStringLiteral("realms/EXAMPLE.TEST/kdc")});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput.toStdString();
    EXPECT_EQ(result.output, "kdc1.example.test\nkdc2.example.test:88\n");
    EXPECT_EQ(result.errorOutput, "");
}

// Each edit changes its lines and nothing else, and prints nothing.
TEST_F(TavroConf, EditsChangeOnlyTheirLines)
{
    // The expected file is kConfig with `from` replaced by `to`. The replacement acts on every
    // occurrence, so `from` has to be long enough to match just one place: EXAMPLE.TEST alone
    // would also hit the default realm and the domain mapping.
    struct Case
    {
        QStringList arguments;
        QByteArray from;
        QByteArray to;
    };
    // The rows fix where text goes. An added kdc follows the last one with the same two tabs;
    // unset with a value drops that line, without one all lines of the name, and on a subsection
    // the block with its closing brace. Renaming the realm leaves its other mentions alone, a
    // missing section is appended after a blank line, and setting the value already there succeeds
    // without a change.
    const Case cases[] = {
        {{QStringLiteral("set"), QStringLiteral("libdefaults/default_realm"), QStringLiteral("NEW.TEST")},
         "default_realm = EXAMPLE.TEST",
         "default_realm = NEW.TEST"},
        {{QStringLiteral("add"), QStringLiteral("realms/EXAMPLE.TEST/kdc"), QStringLiteral("kdc3.example.test")},
         "kdc2.example.test:88\n",
         "kdc2.example.test:88\n\t\tkdc = kdc3.example.test\n"},
        {{QStringLiteral("unset"), QStringLiteral("realms/EXAMPLE.TEST/kdc"), QStringLiteral("kdc1.example.test")},
         "\t\tkdc = kdc1.example.test\n",
         ""},
        {{QStringLiteral("unset"), QStringLiteral("realms/EXAMPLE.TEST/kdc")},
         "\t\tkdc = kdc1.example.test\n\t\tkdc = kdc2.example.test:88\n",
         ""},
        {{QStringLiteral("unset"), QStringLiteral("domain_realm/.example.test")},
         "\t.example.test = EXAMPLE.TEST\n",
         ""},
        {{QStringLiteral("unset"), QStringLiteral("realms/EXAMPLE.TEST")},
         "\tEXAMPLE.TEST = {\n\t\tkdc = kdc1.example.test\n\t\tkdc = kdc2.example.test:88\n\t}\n",
         ""},
        {{QStringLiteral("rename"), QStringLiteral("realms/EXAMPLE.TEST"), QStringLiteral("CORP.TEST")},
         "\tEXAMPLE.TEST = {",
         "\tCORP.TEST = {"},
        {{QStringLiteral("set"), QStringLiteral("capaths/EXAMPLE.TEST/OTHER.TEST"), QStringLiteral(".")},
         "\t.example.test = EXAMPLE.TEST\n",
         "\t.example.test = EXAMPLE.TEST\n\n[capaths]\n\tEXAMPLE.TEST = {\n\t\tOTHER.TEST = .\n\t}\n"},
        {{QStringLiteral("set"), QStringLiteral("libdefaults/default_realm"), QStringLiteral("EXAMPLE.TEST")}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Each row starts from the full text again, because its expectation is worked out from
        // kConfig and not from what the previous row left.
        writeBytes(m_path, kConfig);
        const ProcessResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errorOutput, "");
        EXPECT_EQ(result.output, "");
        // replace() changes the array it is called on, hence the copy of the constant.
        EXPECT_EQ(readBytes(m_path), QByteArray(kConfig).replace(c.from, c.to));
    }
}

TEST_F(TavroConf, DryRunPrintsTheDiffAndChangesNothing)
{
    const ProcessResult result = run({QStringLiteral("--dry-run"), QStringLiteral("add"),
                                      QStringLiteral("realms/EXAMPLE.TEST/kdc"), QStringLiteral("kdc3.example.test")});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput.toStdString();
    const QByteArray name = QFile::encodeName(m_path);
    EXPECT_EQ(result.output, "--- " + name + "\n+++ " + name +
                                 "\n"
                                 "@@ -6,6 +6,7 @@\n"
                                 " \tEXAMPLE.TEST = {\n"
                                 " \t\tkdc = kdc1.example.test\n"
                                 " \t\tkdc = kdc2.example.test:88\n"
                                 "+\t\tkdc = kdc3.example.test\n"
                                 " \t}\n"
                                 " \n"
                                 " [domain_realm]\n");
    EXPECT_EQ(readBytes(m_path), kConfig);
}

// Without --file: the first file of KRB5_CONFIG.
TEST_F(TavroConf, EditsTheFirstFileOfKrb5Config)
{
    // The second file starts with the same text, so the same edit would succeed there too and be
    // noticed if the program went on past the first file of the colon-separated list.
    const QString second = m_dir.filePath(QStringLiteral("second.conf"));
    writeBytes(second, kConfig);
    const ProcessResult result =
        run({QStringLiteral("set"), QStringLiteral("libdefaults/default_realm"), QStringLiteral("FIRST.TEST")}, false,
            {{QStringLiteral("KRB5_CONFIG"), m_path + QLatin1Char(':') + second}});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput.toStdString();
    EXPECT_TRUE(readBytes(m_path).contains("default_realm = FIRST.TEST"));
    EXPECT_EQ(readBytes(second), kConfig);
}

TEST_F(TavroConf, HelpIsAManualPage)
{
    const ProcessResult result = run({QStringLiteral("--help")}, false);
    EXPECT_EQ(result.exitCode, 0);
    // Each heading is matched together with its line end, so the word inside a sentence does not
    // count. The text between the headings is left free to change.
    for (const char* part : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "COMMANDS\n", "OPTIONS\n", "EXAMPLES\n",
                             "EXIT STATUS\n", "ENVIRONMENT\n", "tavro-conf set libdefaults/default_realm EXAMPLE.COM"})
        EXPECT_TRUE(result.output.contains(part)) << part;
}

// Every error: exit status 1, the reason on standard error, the file as it was.
TEST_F(TavroConf, ErrorsExitWithOneAndTheReason)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.conf"));
    const QString broken = m_dir.filePath(QStringLiteral("broken.conf"));
    // The third line lacks its closing bracket. The row using this file sets a name in the intact
    // section above it, and still expects the error: the whole file has to parse before an edit is
    // made.
    writeBytes(broken, "[libdefaults]\n\tdefault_realm = EXAMPLE.TEST\n[realms\n");
    struct Case
    {
        QStringList arguments;
        QString error;
    };
    // Each row brings its own --file, which is why the loop calls run() with withFile false. The
    // order of the options is part of the test: the file comes before the command.
    const Case cases[] = {
        {{QStringLiteral("--file"), missing, QStringLiteral("get"), QStringLiteral("libdefaults/default_realm")},
         QStringLiteral("The file %1 does not exist.").arg(missing)},
        {{QStringLiteral("--file"), broken, QStringLiteral("set"), QStringLiteral("libdefaults/a"),
          QStringLiteral("b")},
         QStringLiteral("%1, line 3: a section line must look like [name]").arg(broken)},
        {{QStringLiteral("--file"), m_path, QStringLiteral("frobnicate")},
         QStringLiteral("Unknown command frobnicate. Try \"tavro-conf --help\".")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("set"), QStringLiteral("libdefaults/x")},
         QStringLiteral("set takes SECTION/NAME[/NAME...] and VALUE. Try \"tavro-conf --help\".")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("get"), QStringLiteral("libdefaults")},
         QStringLiteral("libdefaults is not of the form SECTION/NAME[/NAME...].")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("--bogus")},
         QStringLiteral("Unknown option --bogus. Try \"tavro-conf --help\".")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("get"), QStringLiteral("libdefaults/nothing")},
         QStringLiteral("libdefaults/nothing has no value.")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("get"), QStringLiteral("realms/EXAMPLE.TEST")},
         QStringLiteral("realms/EXAMPLE.TEST is a subsection; name a relation in it, e.g. realms/EXAMPLE.TEST/kdc.")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("set"), QStringLiteral("libdefaults/v"),
          QStringLiteral("{x")},
         QStringLiteral("The value \"{x\" of libdefaults/v cannot be written into the configuration: it starts with "
                        "{, which would open a block.")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("add"), QStringLiteral("realms/EXAMPLE.TEST/kdc"),
          QStringLiteral("kdc1.example.test")},
         QStringLiteral("realms/EXAMPLE.TEST/kdc already has the value \"kdc1.example.test\".")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("unset"), QStringLiteral("realms/EXAMPLE.TEST/kdc"),
          QStringLiteral("kdc9.example.test")},
         QStringLiteral("realms/EXAMPLE.TEST/kdc has no value \"kdc9.example.test\".")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("rename"), QStringLiteral("realms/EXAMPLE.TEST"),
          QStringLiteral("A B")},
         QStringLiteral("The name \"A B\" cannot be written into the configuration: it contains a blank.")},
        {{QStringLiteral("--file"), m_path, QStringLiteral("rename"), QStringLiteral("libdefaults/default_realm"),
          QStringLiteral("X")},
         QStringLiteral("libdefaults/default_realm is not a subsection; rename renames subsections such as a realm.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProcessResult result = run(c.arguments, false);
        EXPECT_EQ(result.exitCode, 1);
        // The whole of standard error is compared, so an additional warning or a second line fails
        // the row as well.
        EXPECT_EQ(QString::fromUtf8(result.errorOutput), QStringLiteral("tavro-conf: ") + c.error + QLatin1Char('\n'));
        EXPECT_EQ(result.output, "");
        // The file is not rewritten between rows, as none may change it. This also holds for the
        // rows that work on another file.
        EXPECT_EQ(readBytes(m_path), kConfig);
    }
}

// A user who may not write the folder of the file.
TEST_F(TavroConf, NoPermission)
{
    QStringList arguments{QStringLiteral("--file"), m_path, QStringLiteral("set"), QStringLiteral("libdefaults/a"),
                          QStringLiteral("b")};
    QString executable = program();
    // Permission bits do not stop root, so a test run as root has to start the program under
    // another user id. The folder belongs to root with mode 0755, which lets that user read it but
    // not create files in it.
    if (::geteuid() == 0) {
        // The copy of the program lives where the other user can run it.
        executable = m_dir.filePath(QStringLiteral("tavro-conf"));
        ASSERT_TRUE(QFile::copy(program(), executable));
        // setpriv takes its own options first, then the program and that program's arguments. It
        // accepts --regid only together with a choice about the supplementary groups. The list
        // must be built before `executable` is changed to setpriv itself.
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), executable} +
                    arguments;
        executable = QStringLiteral("/usr/bin/setpriv");
        // Skipping returns from the test here, at a point where the folder still has its normal
        // mode.
        if (!QFileInfo::exists(executable))
            GTEST_SKIP() << "no setpriv to run the program as another user";
    } else {
        // An ordinary user owns the folder, so taking away the owner's write bit is enough to make
        // creating a file in it fail.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    }
    // The folder's mode is put back right after the run and before any check, so the temporary
    // folder can be deleted whatever the checks find.
    const ProcessResult result = run(arguments, false, {}, executable);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    EXPECT_EQ(result.exitCode, 1);
    // Both paths go into one arg() call, which fills the two places in a single pass; a percent
    // sign and digit within the first path would not be taken for a place to fill.
    EXPECT_EQ(QString::fromUtf8(result.errorOutput),
              QStringLiteral("tavro-conf: Tavro may not create files in the folder %1, so it cannot save %2 "
                             "(Permission denied). Saving it needs the rights of the file's owner, often root.\n")
                  .arg(m_dir.path(), m_path));
    EXPECT_EQ(readBytes(m_path), kConfig);
}

} // namespace
