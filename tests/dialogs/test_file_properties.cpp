// SPDX-License-Identifier: GPL-2.0-or-later
// The file-properties dialog on real files: the facts of a file, of a symbolic link and of a dangling one, and
// what counts as no file.
#include "tests/dialogs/DialogTestSupport.h"

#include "dialogs/CTavroFileProperties.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes real files into a temporary directory, constructs the dialog on their paths and reads its
// answers back from the child widgets by object name, without showing it. SetUp puts the
// application in place first, because widgets cannot be created without one; the directory and its
// files go with the fixture. Where a file changes, the test constructs another dialog on the same
// path. The texts for permissions and ids are tested without the fixture, through static functions
// that take plain numbers.
class FilePropertiesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        tavro::test::dialogApplication();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Opening with WriteOnly truncates, so a second call on the same path replaces the content.
    // The explicit chmod gives exactly `mode`, whatever the umask took away when the file was
    // created. A failed ASSERT here returns from this helper, not from the test that called it.
    void writeFile(const QString& file, qsizetype size, mode_t mode)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(size, 'x')), size);
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    }

    // Looks for a label first and then for a line edit, so callers need not know which kind of
    // widget holds a value. A missing name fails the test but lets it continue with an empty
    // string.
    static QString text(const CTavroFileProperties& dialog, const char* name)
    {
        if (auto* label = dialog.findChild<QLabel*>(QLatin1String(name)))
            return label->text();
        if (auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(name)))
            return edit->text();
        ADD_FAILURE() << "no " << name;
        return QString();
    }

    QTemporaryDir m_dir;
};

TEST_F(FilePropertiesTest, ShowsTheFactsOfAFile)
{
    const QString file = path("libexample.so");
    writeFile(file, 5000, 0640);
    const QFileInfo info(file);
    CTavroFileProperties dialog(file);
    ASSERT_TRUE(dialog.hasFile());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Properties of libexample.so"));
    EXPECT_EQ(text(dialog, "pathEdit"), file);
    EXPECT_EQ(text(dialog, "kindLabel"), QStringLiteral("File"));
    EXPECT_EQ(text(dialog, "sizeLabel"),
              QStringLiteral("%1 (%2 bytes)").arg(QLocale().formattedDataSize(5000), QLocale().toString(5000)));
    EXPECT_EQ(text(dialog, "ownerLabel"), QStringLiteral("%1 (%2)").arg(info.owner()).arg(::getuid()));
    // The group id comes from the file and not from getgid(): a directory with the set-group-ID
    // bit hands its own group to new files.
    EXPECT_EQ(text(dialog, "groupLabel"), QStringLiteral("%1 (%2)").arg(info.group()).arg(info.groupId()));
    EXPECT_EQ(text(dialog, "permissionsLabel"), QStringLiteral("-rw-r----- (0640)"));
    EXPECT_EQ(text(dialog, "modifiedLabel"),
              QLocale().toString(info.fileTime(QFileDevice::FileModificationTime), QLocale::LongFormat));
    EXPECT_FALSE(text(dialog, "accessedLabel").isEmpty());
    EXPECT_FALSE(text(dialog, "changedLabel").isEmpty());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("linkTargetEdit"))->isHidden());

    // Twelve bytes are shown as a plain count, without the rounded size and brackets that 5000
    // bytes get.
    writeFile(file, 12, 0600);
    CTavroFileProperties small(file);
    EXPECT_EQ(text(small, "sizeLabel"), QStringLiteral("12 bytes"));
}

TEST_F(FilePropertiesTest, ShowsALinkItselfAndWhereItPointsEvenWhenTheTargetIsGone)
{
    const QString target = path("libtarget.so.1");
    writeFile(target, 3000, 0644);
    const QString link = path("libtarget.so");
    // The link stores this relative text as it stands, and the dialog is expected to show it
    // unresolved.
    ASSERT_EQ(::symlink("libtarget.so.1", QFile::encodeName(link).constData()), 0);

    CTavroFileProperties dialog(link);
    ASSERT_TRUE(dialog.hasFile());
    EXPECT_EQ(text(dialog, "kindLabel"), QStringLiteral("Symbolic link"));
    EXPECT_FALSE(dialog.findChild<QLineEdit*>(QStringLiteral("linkTargetEdit"))->isHidden());
    EXPECT_EQ(text(dialog, "linkTargetEdit"), QStringLiteral("libtarget.so.1"));
    // The size of a link is the length of its target text: "libtarget.so.1" has 14 characters.
    // Following the link would give 3000 bytes.
    EXPECT_EQ(text(dialog, "sizeLabel"), QStringLiteral("14 bytes"));
    EXPECT_TRUE(text(dialog, "permissionsLabel").startsWith(u'l'));

    // With the target gone, a check that follows the link would report no file, while the link
    // itself is still there.
    ASSERT_TRUE(QFile::remove(target));
    CTavroFileProperties dangling(link);
    EXPECT_TRUE(dangling.hasFile());
    EXPECT_EQ(text(dangling, "linkTargetEdit"), QStringLiteral("libtarget.so.1"));
}

TEST_F(FilePropertiesTest, HasNoFileForAMissingOrBareName)
{
    for (const QString& name : {path("missing.so"), QString(), QStringLiteral("libkrb5.so.3")}) {
        CTavroFileProperties dialog(name);
        EXPECT_FALSE(dialog.hasFile()) << name.toStdString();
    }
    // A bare name is not looked for where the program runs, even where such a file is there.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    // Written through the absolute path, this is the very file that the relative name would now
    // resolve to.
    writeFile(path("here.so"), 1, 0644);
    EXPECT_FALSE(CTavroFileProperties(QStringLiteral("here.so")).hasFile());
}

TEST(FilePropertiesTexts, PermissionsReadAsLsShowsThem)
{
    // Special bits replace the execute letter and are lower case where execute is set too: 04755
    // gives "rws", while 02644 has no group execute and gives "r-S". The sticky bit does the same
    // in the last place, "t" for 01777 and "T" for 01776. The number is padded to four digits, so
    // mode 0 reads 0000.
    const struct
    {
        unsigned mode;
        const char* text;
    } cases[] = {
        {S_IFREG | 0644, "-rw-r--r-- (0644)"},  {S_IFREG | 04755, "-rwsr-xr-x (4755)"},
        {S_IFREG | 02644, "-rw-r-Sr-- (2644)"}, {S_IFDIR | 01777, "drwxrwxrwt (1777)"},
        {S_IFDIR | 01776, "drwxrwxrwT (1776)"}, {S_IFLNK | 0777, "lrwxrwxrwx (0777)"},
        {S_IFREG | 0, "---------- (0000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTavroFileProperties::permissionsText(c.mode), QLatin1String(c.text)) << c.text;
    // An id without a name shows as the number alone.
    EXPECT_EQ(CTavroFileProperties::userText(4000000001u), QStringLiteral("4000000001"));
    // 4000000001 is above 2147483647, so an id passed through a signed 32-bit int would come out
    // negative here.
    EXPECT_EQ(CTavroFileProperties::groupText(4000000001u), QStringLiteral("4000000001"));
    EXPECT_EQ(CTavroFileProperties::userText(0), QStringLiteral("root (0)"));
}

} // namespace
