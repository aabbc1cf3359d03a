// SPDX-License-Identifier: GPL-2.0-or-later
// The program's file dialog: its OK button and a name holding a pattern, the file-type list as the caller gives
// it, and the full path of the chosen file.
#include "platform/CTavroFileDialog.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "test_file_dialog";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class FileDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(m_dir.isValid());
        tavro::test::writeBytes(m_dir.filePath(QStringLiteral("krb5.conf")), "[realms]\n");
        tavro::test::writeBytes(m_dir.filePath(QStringLiteral("KRB.CON")), "EXAMPLE.TEST\n");
    }

    /// The names the dialog lists in its folder, once the folder has been read.
    static QStringList listedNames(CTavroFileDialog& dialog)
    {
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        EXPECT_NE(view, nullptr);
        QStringList names;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                names.clear();
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row)
                    names.append(view->model()->index(row, 0, root).data().toString());
                return names.size() >= 2;
            },
            std::numeric_limits<int>::max()));
        names.sort();
        return names;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileDialogTest, OkStaysDisabledWhileTheNameHoldsAPattern)
{
    // A save dialog takes any name, so Qt would enable OK for every one of them; so would an open dialog for a
    // file whose name really holds a "*".
    tavro::test::writeBytes(m_dir.filePath(QStringLiteral("odd*name")), "");
    struct Case
    {
        bool open;
        CTavroFileDialog::Flags flags;
        const char* name;
        bool enabled;
    };
    const Case cases[] = {
        {true, CTavroFileDialog::FileMustExist, "*.*", false},
        {true, CTavroFileDialog::FileMustExist, "krb5.conf", true},
        {true, CTavroFileDialog::FileMustExist, "odd*name", false},
        {true, {}, "*.con", false},
        {false, CTavroFileDialog::OverwritePrompt, "new.conf", true},
        {false, CTavroFileDialog::OverwritePrompt, "*.conf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTavroFileDialog dialog(c.open, QString(), QStringLiteral("*.*"), c.flags, {QStringLiteral("Any (.x)")});
        dialog.setDirectory(m_dir.path());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("&OK"));

        dialog.fileNameEdit()->setText(QLatin1String(c.name));
        // Qt decides again when the folder's listing arrives and when the selection follows the name.
        listedNames(dialog);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.okButton()->isEnabled(), c.enabled);
    }
}

TEST_F(FileDialogTest, ADescriptionWithoutPatternListsEveryFileUnderItsOwnText)
{
    CTavroFileDialog dialog(true, QString(), QStringLiteral("*.*"),
                            CTavroFileDialog::HideReadOnly | CTavroFileDialog::FileMustExist,
                            {QStringLiteral("Kerbereos Four Config. File (.con)")});
    dialog.setDirectory(m_dir.path());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 1);
    EXPECT_EQ(types->currentText(), QStringLiteral("Kerbereos Four Config. File (.con)"));
    EXPECT_EQ(listedNames(dialog), (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("krb5.conf")}));
}

TEST_F(FileDialogTest, OkGivesTheFullPathOfTheChosenFile)
{
    CTavroFileDialog dialog(true, QString(), QStringLiteral("*.*"), CTavroFileDialog::FileMustExist,
                            {QStringLiteral("Kerbereos Five Config. File (.ini)")});
    dialog.setDirectory(m_dir.path());
    EXPECT_EQ(dialog.pathName(), QString());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.fileNameEdit()->setText(QStringLiteral("KRB.CON"));
    ASSERT_TRUE(dialog.okButton()->isEnabled());
    dialog.okButton()->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.pathName(), QDir(m_dir.path()).absoluteFilePath(QStringLiteral("KRB.CON")));
}

} // namespace
