// SPDX-License-Identifier: GPL-2.0-or-later
// The About box over the real libraries as start-up binds them: the program's own modules, all modules, the
// libraries that did not load, the box without a module service, and the properties of a listed file.
#include "tests/support/SheetTestSupport.h"

#include "app/LibraryBinding.h"
#include "dialogs/CTavroAboutBox.h"
#include "dialogs/CTavroFileProperties.h"
#include "dialogs/ModuleInventory.h"
#include "dialogs/ProgramVersion.h"
#include "platform/ListBoxes.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <dlfcn.h>

namespace {

using tavro::test::child;
using tavro::test::waitUntil;
using tavro::test::whenModal;

// Drives the About box as a user would, by its radio buttons, Properties button and list, and
// compares what it shows with the libraries bound in the process. The fixture keeps one box at a
// time and finds its widgets by object name. Tests change the state of the process, such as the
// module service handles or the Kerberos libraries that are loaded, before they open a box or
// choose a view, and the fixture puts the two service handles back. Message boxes are recorded, so
// each test can also check what was said or that nothing was. The last tests check without a box
// the rule that parts own modules from system ones.
const QString kNoServiceText =
    QStringLiteral("OnInitDialog::We can't find file\"PSAPI.DLL\" or \"KERNEL32.DLL\"!!!\nAbout Box will not work "
                   "properly.");
const QString kNoFileText = QStringLiteral("Can't find selected file or Properties dialog");

QString canonical(const QString& path)
{
    // Gives an empty string when the file does not exist, so it must be called while the file is
    // still there.
    return QFileInfo(path).canonicalFilePath();
}

// A box over the bound libraries, with helpers that act on whichever box was made last. The two
// service handles are saved so that a test may clear or replace them freely.
class AboutBoxTest : public tavro::test::SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // Saved after the base class has set up, so that TearDown puts back the values it left.
        m_savedPsapi = hPsapiLib;
        m_savedToolhelp = hToolhelpLib;
    }
    void TearDown() override
    {
        // The tool-help flag a test sets is no handle of a library: it must be gone before the libraries are freed.
        hPsapiLib = m_savedPsapi;
        hToolhelpLib = m_savedToolhelp;
        SheetTest::TearDown();
    }

    /// Opens a fresh box, as the About command does, and waits until it is on screen.
    CTavroAboutBox* openBox()
    {
        // The new box is built before the previous one is destroyed, so a test may call this again
        // to start from a fresh state. Pointers from an earlier call are dead afterwards.
        m_box = std::make_unique<CTavroAboutBox>();
        m_box->show();
        // An expectation and not an assertion, because GoogleTest's fatal assertions cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_box.get()));
        return m_box.get();
    }

    QListWidget* list() const { return child<QListWidget>(m_box.get(), "moduleList"); }
    QPushButton* propertiesButton() const { return child<QPushButton>(m_box.get(), "propertiesButton"); }
    QString count() const { return child<QLabel>(m_box.get(), "moduleCountLabel")->text(); }
    // A real click, so the box reacts as it does to the user and fills its list before this
    // returns.
    void choose(const char* radioButton) const { child<QRadioButton>(m_box.get(), radioButton)->click(); }

    QStringList entries() const
    {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts << list()->item(row)->text();
        return texts;
    }

    /// What the list's count label, selection and Properties button say of a list of `n` entries.
    void expectCountAndSelection(int n) const
    {
        EXPECT_EQ(count(), QString::number(n));
        EXPECT_EQ(list()->count(), n);
        // The button must follow the list both ways: on with the first entry selected, off when
        // there is nothing to show properties of.
        EXPECT_EQ(propertiesButton()->isEnabled(), n > 0);
        if (n > 0) {
            EXPECT_EQ(list()->currentRow(), 0);
            EXPECT_TRUE(list()->item(0)->isSelected());
        }
    }

    void selectEntry(const QString& text) const
    {
        const QList<QListWidgetItem*> found = list()->findItems(text, Qt::MatchExactly);
        // Exactly one match, so a module that is listed twice fails here as well. The assertion
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list()->setCurrentItem(found.first());
    }

    // Owns the current box. As a member it lives until the fixture is destroyed, which is after
    // TearDown.
    std::unique_ptr<CTavroAboutBox> m_box;
    void* m_savedPsapi = nullptr;
    void* m_savedToolhelp = nullptr;
};

/// Whether the entries are in the order the program's list boxes keep.
bool sortedAsListBox(const QStringList& entries)
{
    for (qsizetype i = 1; i < entries.size(); ++i) {
        // Letter case counts only between names that are otherwise equal: /a/b comes before /a/C,
        // but /a/Lib.so before /a/lib.so, as L has the lower code. Equal neighbours pass, and so
        // do lists of no or one entry.
        const int order = entries[i - 1].compare(entries[i], Qt::CaseInsensitive);
        if (order > 0 || (order == 0 && entries[i - 1].compare(entries[i]) > 0))
            return false;
    }
    return true;
}

TEST_F(AboutBoxTest, OpensWithTheProgramsVersionLicenceAndIcon)
{
    CTavroAboutBox* box = openBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Tavro"));
    EXPECT_EQ(box->property("controlId").toInt(), 153);
    auto* version = child<QLineEdit>(box, "versionEdit");
    auto* legal = child<QLineEdit>(box, "legalNoticeEdit");
    EXPECT_EQ(version->text(), QStringLiteral("Tavro Version ") + QLatin1String(tavro::kProgramVersion));
    EXPECT_TRUE(version->isReadOnly());
    EXPECT_EQ(legal->text(), QStringLiteral("Copyright (C) The Tavro developers. Licensed under GPL-2.0-or-later."));
    EXPECT_TRUE(legal->isReadOnly());
    EXPECT_FALSE(child<QLabel>(box, "programIconLabel")->pixmap().isNull());
    EXPECT_EQ(child<QLabel>(box, "modulesLoadedLabel")->text(), QStringLiteral("Modules Loaded:"));
    auto* ok = child<QPushButton>(box, "okButton");
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(propertiesButton()->text(), QStringLiteral("&Properties"));
    EXPECT_TRUE(child<QRadioButton>(box, "tavroModulesRadioButton")->isChecked());
    // A module service is there, so nothing is said.
    QCoreApplication::processEvents();
    // The events were processed first because the box speaks only after it is on screen; checked
    // any earlier, an empty record would prove nothing.
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(u'|').toStdString();

    ok->click();
    // OK only hides the box. The object is still the fixture's, so its result can be read.
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->result(), int(QDialog::Accepted));
}

TEST_F(AboutBoxTest, TheVersionLineIsCutTo99Characters)
{
    // Only the upper limit and the start are checked, so the test holds for a version text of any
    // length. It needs no box, as the line comes from a static method.
    EXPECT_LE(CTavroAboutBox::versionLine().size(), 99);
    EXPECT_TRUE(CTavroAboutBox::versionLine().startsWith(QStringLiteral("Tavro Version ")));
}

TEST_F(AboutBoxTest, TheOwnViewListsTheProgramAndItsLibrariesSortedAndNoSystemLibrary)
{
    openBox();
    const QStringList own = entries();
    // The box lists modules by their resolved paths, so the installed names are resolved as well
    // before they are looked up.
    EXPECT_TRUE(own.contains(canonical(LibraryFiles::installed().helper))) << own.join(u'\n').toStdString();
    EXPECT_TRUE(own.contains(canonical(LibraryFiles::installed().krb4))) << own.join(u'\n').toStdString();
    EXPECT_TRUE(own.contains(tavro::programPath())) << own.join(u'\n').toStdString();
    for (const QString& entry : own) {
        // libc is loaded in every run, so its absence shows that the view filters. linux-vdso has
        // no file behind it and must go too, though no directory gives it away.
        EXPECT_FALSE(entry.contains(QStringLiteral("/libc.so"))) << entry.toStdString();
        EXPECT_FALSE(entry.startsWith(QStringLiteral("/usr/lib"))) << entry.toStdString();
        EXPECT_FALSE(entry.contains(QStringLiteral("linux-vdso"))) << entry.toStdString();
    }
    EXPECT_TRUE(sortedAsListBox(own)) << own.join(u'\n').toStdString();
    expectCountAndSelection(int(own.size()));

    // All modules: the own ones and the system's, libc and the dynamic loader among them, sorted as well.
    choose("allModulesRadioButton");
    const QStringList all = entries();
    // Changing the view may only add entries: whatever the own view shows must also be among all
    // modules.
    for (const QString& entry : own)
        EXPECT_TRUE(all.contains(entry)) << entry.toStdString();
    const auto contains = [&](const char* part) {
        // Looks for a part of the path, since directories and version endings differ between
        // machines: /ld-linux finds /lib64/ld-linux-x86-64.so.2.
        return std::any_of(all.begin(), all.end(), [&](const QString& e) { return e.contains(QLatin1String(part)); });
    };
    EXPECT_TRUE(contains("/libc.so.6")) << all.join(u'\n').toStdString();
    EXPECT_TRUE(contains("/ld-linux")) << all.join(u'\n').toStdString();
    EXPECT_TRUE(contains("libkrb5.so.3")) << all.join(u'\n').toStdString();
    EXPECT_GT(all.size(), own.size());
    EXPECT_TRUE(sortedAsListBox(all));
    expectCountAndSelection(int(all.size()));
    // In a box made narrow, every path can still be scrolled into view, not cut off at the list's edge.
    m_box->resize(360, m_box->height());
    QCoreApplication::processEvents();
    // Lays the items out at once, so that the scroll bar's range read next belongs to the new
    // width.
    list()->doItemsLayout();
    // The rightmost pixel that scrolling can reach: a viewport of 300 with a scroll maximum of 250
    // shows text up to 550 wide. With names cut off at the edge the maximum would stay 0 and the
    // long paths would fail.
    const int reach = list()->viewport()->width() + list()->horizontalScrollBar()->maximum();
    for (const QString& entry : all)
        EXPECT_LE(list()->fontMetrics().horizontalAdvance(entry), reach) << entry.toStdString();

    choose("tavroModulesRadioButton");
    // Going back must rebuild the list, not add to it: the same entries, in the same order.
    EXPECT_EQ(entries(), own);
    expectCountAndSelection(int(own.size()));
}

// Which of the two Kerberos libraries stay loaded in a case; the name becomes part of the test's
// name.
struct MissingCase
{
    const char* name;
    bool krb4Loaded;
    bool krb5Loaded;
};

class MissingModules : public AboutBoxTest, public testing::WithParamInterface<MissingCase>
{
};

TEST_P(MissingModules, NameTheKerberosLibrariesThatAreNotLoaded)
{
    const MissingCase& c = GetParam();
    if (!c.krb4Loaded)
        onlyKerberos5();
    // The two calls add up. With both flags false, each takes away the library the other one kept,
    // and the list must then name both.
    if (!c.krb5Loaded)
        onlyKerberos4();
    openBox();
    choose("missingModulesRadioButton");

    // Unlike loaded modules, these are expected as the names start-up was given, unresolved, since
    // a library that did not load has no module to take a path from.
    QStringList expected;
    if (!c.krb4Loaded)
        expected << LibraryFiles::installed().krb4;
    if (!c.krb5Loaded)
        expected << LibraryFiles::installed().krb5;
    // The order of the installed names is not known here, so the expected list is sorted in the
    // way the list box sorts.
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(entries(), expected);
    expectCountAndSelection(int(expected.size()));
    // The names are those start-up gave the loader.
    if (!c.krb4Loaded) {
        const QStringList listed = entries();
        // Compares only the file name, so it does not matter whether start-up used a full path or
        // a bare name.
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const QString& entry) {
            return QFileInfo(entry).fileName() == QStringLiteral("libostrel64.so");
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Kerberos, MissingModules,
                         testing::Values(MissingCase{"BothLoaded", true, true},
                                         MissingCase{"Kerberos4Missing", false, true},
                                         MissingCase{"Kerberos5Missing", true, false},
                                         MissingCase{"BothMissing", false, false}),
                         [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(AboutBoxTest, WithoutAModuleServiceItSaysSoOnceAndListsOnlyTheMissingLibraries)
{
    // With both handles null the box has nothing to ask for modules. Kerberos 4 is taken away as
    // well, so that the view of missing libraries has an entry to show.
    hPsapiLib = nullptr;
    hToolhelpLib = nullptr;
    onlyKerberos5();
    // Not yet when the box is made: the message follows once it is on screen.
    m_box = std::make_unique<CTavroAboutBox>();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    m_box->show();
    // The message comes from the event loop some time after show(), so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !m_boxes.shown().isEmpty(); }));
    const tavro::MessageRequest shown = m_boxes.shown().constFirst();
    EXPECT_EQ(shown.text, kNoServiceText);
    EXPECT_EQ(shown.caption, QStringLiteral("Error"));
    // The message has no owner window, unlike the one about a file that cannot be found, which
    // belongs to the box.
    EXPECT_EQ(shown.owner, nullptr);
    expectCountAndSelection(0);

    // The module views leave the list as it is; the missing libraries still show.
    choose("allModulesRadioButton");
    expectCountAndSelection(0);
    choose("missingModulesRadioButton");
    // This view does not depend on a module service, so it works where the other two cannot.
    EXPECT_EQ(entries(), QStringList{LibraryFiles::installed().krb4});
    choose("allModulesRadioButton");
    // The module view neither clears nor refills the list: the entry of the view before stays, and
    // with it the count of 1 and the enabled button.
    EXPECT_EQ(entries(), QStringList{LibraryFiles::installed().krb4});
    expectCountAndSelection(1);

    // Shown and hidden again, the box says nothing more.
    m_box->hide();
    m_box->show();
    QCoreApplication::processEvents();
    // A second pass, because a message that the first pass only queues would come up in this one.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.texts(), QStringList{kNoServiceText});
}

TEST_F(AboutBoxTest, WithOnlyTheToolHelpServicePropertiesWaitsForTheFocusOrAnotherView)
{
    // The list as a box with both handles in place shows it, kept for comparison. It has to be
    // read before the handles are changed.
    const QStringList own = [this] {
        openBox();
        return entries();
    }();
    hPsapiLib = nullptr;
    // Any handle that is not null will do here; this one is at hand because the program's library
    // is loaded.
    hToolhelpLib = hTavroLib; // a flag for the box; TearDown takes it back before anything is freed
    CTavroAboutBox* box = openBox();
    EXPECT_EQ(entries(), own);
    EXPECT_EQ(count(), QString::number(own.size()));
    // The list is full, yet the button is off: with only this service, opening the box does not
    // enable it.
    EXPECT_FALSE(propertiesButton()->isEnabled());

    // The list's focus turns it on when the list holds entries.
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    // The focus is moved away first, so that giving it to the list is a real change and the list
    // gets a focus event.
    child<QPushButton>(box, "okButton")->setFocus();
    list()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list()->hasFocus(); }));
    EXPECT_TRUE(propertiesButton()->isEnabled());

    // So does another view; an empty one turns it off, and the focus then leaves it off.
    openBox();
    // A fresh box starts with the button off again, so what turns it on next is the view and not
    // the focus from before.
    EXPECT_FALSE(propertiesButton()->isEnabled());
    choose("allModulesRadioButton");
    EXPECT_TRUE(propertiesButton()->isEnabled());
    choose("missingModulesRadioButton");
    expectCountAndSelection(0);
    m_box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_box.get()));
    list()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list()->hasFocus(); }));
    // The focus alone is not enough: with an empty list there is no file to show.
    EXPECT_FALSE(propertiesButton()->isEnabled());
}

TEST_F(AboutBoxTest, PropertiesAndDoubleClickShowTheSelectedFilesFacts)
{
    openBox();
    const QString helper = canonical(LibraryFiles::installed().helper);
    const QFileInfo info(helper);
    selectEntry(helper);

    // Both ways of asking must lead to the same dialog with the same contents.
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double-click" : "Properties");
        bool seen = false;
        // Arranged before the click, because the click returns only when the modal dialog is
        // closed, and it is this callback that closes it with accept().
        whenModal<CTavroFileProperties>([&](CTavroFileProperties* dialog) {
            seen = true;
            EXPECT_EQ(dialog->parentWidget(), m_box.get());
            EXPECT_EQ(child<QLineEdit>(dialog, "pathEdit")->text(), helper);
            // The size is written with the locale's digit grouping, as 123,456 bytes in English.
            // The label may say more, so only this part is looked for.
            EXPECT_TRUE(child<QLabel>(dialog, "sizeLabel")
                            ->text()
                            .contains(QLocale().toString(info.size()) + QStringLiteral(" bytes")))
                << child<QLabel>(dialog, "sizeLabel")->text().toStdString();
            // Name and number together, as in root (0).
            EXPECT_EQ(child<QLabel>(dialog, "ownerLabel")->text(),
                      QStringLiteral("%1 (%2)").arg(info.owner()).arg(info.ownerId()));
            EXPECT_EQ(child<QLabel>(dialog, "groupLabel")->text(),
                      QStringLiteral("%1 (%2)").arg(info.group()).arg(info.groupId()));
            dialog->accept();
        });
        if (doubleClick) {
            QListWidgetItem* item = list()->currentItem();
            // The item must be in view, or the centre taken next would lie outside the viewport
            // and the clicks would miss it.
            list()->scrollToItem(item);
            const QPoint centre = list()->visualItemRect(item).center();
            // As a mouse delivers it: a click, then the double-click.
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            // Sent to the viewport, the inner widget of the list that takes the mouse; the item's
            // rectangle is in its coordinates too.
            QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        } else {
            propertiesButton()->click();
        }
        // Without this, a dialog that never opened would pass, as all the checks above are inside
        // the callback.
        EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(u'|').toStdString();
}

TEST_F(AboutBoxTest, PropertiesOfAFileDeletedSinceSayItCannotBeFound)
{
    // A library of the test's own, loaded from the test's folder, which it then deletes.
    const QString copy = path(QStringLiteral("libvanishing.so"));
    // The copy is a file of its own, so the loader takes it as a further module even though the
    // original is loaded already.
    ASSERT_TRUE(QFile::copy(LibraryFiles::installed().krb4, copy));
    void* module = ::dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();

    openBox();
    // Resolved before the file is removed; afterwards the result would be empty.
    const QString listed = canonical(copy);
    selectEntry(listed);
    ASSERT_TRUE(QFile::remove(copy));
    // The module is still loaded and listed, only its file is gone, so the box has to notice this
    // at the click.
    propertiesButton()->click();
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown().constFirst().text, kNoFileText);
    EXPECT_EQ(m_boxes.shown().constFirst().caption, QStringLiteral("Error"));
    EXPECT_EQ(m_boxes.shown().constFirst().owner, m_box.get());
    // The failed request leaves the selection where it was.
    EXPECT_EQ(list()->currentItem()->text(), listed);
    ::dlclose(module);

    // A missing library's bare name is no file either.
    m_boxes.clear();
    onlyKerberos4();
    choose("missingModulesRadioButton");
    EXPECT_EQ(entries(), QStringList{LibraryFiles::installed().krb5});
    // The entry is only a name here, and Properties is enabled for it all the same; the answer is
    // the same message as for the deleted file.
    propertiesButton()->click();
    EXPECT_EQ(m_boxes.texts(), QStringList{kNoFileText});
}

struct OwnCase
{
    const char* path;
    const char* programLibraries;
    bool own;
};

// The rule that parts the program's modules from the system's, with this machine's merged /usr.
TEST(OwnModules, AreThoseOutsideTheSystemLibraryDirectoriesAndTheProgramsOwn)
{
    // Directories are compared by whole names: /usr/library is not inside /usr/lib, and
    // /usr/lib/tavrox is not inside /usr/lib/tavro. A path with .. in it is judged by where it
    // leads, and a name without any directory, as linux-vdso.so.1, counts as the system's. The
    // program's own directory wins over the system directory it lies in.
    const OwnCase cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/opt/tavro/lib/tavro", false},
        {"/lib/x86_64-linux-gnu/libc.so.6", "/opt/tavro/lib/tavro", false},
        {"/lib64/ld-linux-x86-64.so.2", "/opt/tavro/lib/tavro", false},
        {"/usr/lib64/libsomething.so", "/opt/tavro/lib/tavro", false},
        {"/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so", "/opt/tavro/lib/tavro", false},
        {"/usr/lib/../lib/x86_64-linux-gnu/libm.so.6", "/opt/tavro/lib/tavro", false},
        {"linux-vdso.so.1", "/opt/tavro/lib/tavro", false},
        {"/opt/tavro/lib/tavro/libtavrow64.so", "/opt/tavro/lib/tavro", true},
        {"/usr/local/lib/libkrb5.so.3", "/opt/tavro/lib/tavro", true},
        {"/usr/libexec/tavro/module.so", "/opt/tavro/lib/tavro", true},
        {"/usr/library/module.so", "/opt/tavro/lib/tavro", true},
        {"/home/user/lib/libmine.so", "/opt/tavro/lib/tavro", true},
        // Installed under /usr, the program's libraries are still its own, and only they.
        {"/usr/lib/tavro/libtavrow64.so", "/usr/lib/tavro", true},
        {"/usr/lib/tavrox/libother.so", "/usr/lib/tavro", false},
    };
    for (const OwnCase& c : cases)
        EXPECT_EQ(tavro::isOwnModule(QLatin1String(c.path), QLatin1String(c.programLibraries)), c.own) << c.path;
}

TEST(OwnModules, AreComparedWithTheirLinksResolved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString libc = QFileInfo(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6")).canonicalFilePath();
    // An empty path would mean that libc is not at this place, and the link below would then prove
    // nothing.
    ASSERT_FALSE(libc.isEmpty());
    const QString link = dir.filePath(QStringLiteral("libc-link.so"));
    ASSERT_TRUE(QFile::link(libc, link));
    // By its own place in a temporary folder the link would count as the program's; only its
    // target makes it the system's.
    EXPECT_FALSE(tavro::isOwnModule(link, QStringLiteral("/opt/tavro/lib/tavro")));
}

} // namespace
