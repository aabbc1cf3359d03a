// SPDX-License-Identifier: GPL-2.0-or-later
// tavro_bench_bare: the yardstick of bench/window.sh. The same kind of window as Tavro's (menu bar, tool bar,
// status bar, a tree of a few items) with none of Tavro's work behind it, so that what Tavro costs above it
// in memory and start time is Tavro's own.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

// Builds a single main window with menus, a tool bar, a small fixed tree and a status bar, then
// runs the event loop until the program quits. Actions are created in the menus first and then
// shared with the tool bar. Just the Exit action is connected to anything; the others can be
// triggered without effect, apart from the check mark of the checkable one.
int main(int argc, char** argv)
{
    // Qt needs the application object before any widget. Declared first, it is also destroyed
    // last, after the window.
    QApplication app(argc, argv);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    QStyle* style = app.style();

    QMenu* file = window.menuBar()->addMenu(QCoreApplication::translate("Bare", "&File"));
    QAction* open =
        file->addAction(style->standardIcon(QStyle::SP_DialogOpenButton), QCoreApplication::translate("Bare", "&Open"));
    QAction* remove =
        file->addAction(style->standardIcon(QStyle::SP_TrashIcon), QCoreApplication::translate("Bare", "&Remove"));
    file->addSeparator();
    QAction* quit = file->addAction(QCoreApplication::translate("Bare", "E&xit"), &app, &QApplication::quit);
    QMenu* view = window.menuBar()->addMenu(QCoreApplication::translate("Bare", "&View"));
    QAction* refresh =
        view->addAction(style->standardIcon(QStyle::SP_BrowserReload), QCoreApplication::translate("Bare", "&Refresh"));
    QAction* large = view->addAction(QCoreApplication::translate("Bare", "&Large Icons"));
    large->setCheckable(true);
    QMenu* help = window.menuBar()->addMenu(QCoreApplication::translate("Bare", "&Help"));
    QAction* about = help->addAction(style->standardIcon(QStyle::SP_MessageBoxQuestion),
                                     QCoreApplication::translate("Bare", "&About"));

    QToolBar* tools = window.addToolBar(QCoreApplication::translate("Bare", "Tools"));
    // The bar shows the same action objects as the menus, so text, icon and enabled state stay in
    // step; the menus remain their parents.
    tools->addAction(open);
    tools->addAction(remove);
    tools->addSeparator();
    tools->addAction(refresh);
    tools->addSeparator();
    tools->addAction(about);
    tools->addAction(quit);

    // Nothing here is deleted by hand: the window owns the tree, and the tree and its items own
    // the items created under them.
    auto* tree = new QTreeWidget(&window);
    tree->setHeaderHidden(true);
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("demo@DEMO.TEST")});
    top->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    auto* group = new QTreeWidgetItem(top, {QCoreApplication::translate("Bare", "Group")});
    group->setIcon(0, style->standardIcon(QStyle::SP_DirOpenIcon));
    // Each name becomes an item with one child line, which makes this branch four levels deep:
    // principal, group, name, validity.
    for (const char* name : {"krbtgt/DEMO.TEST@DEMO.TEST", "host/demo.test@DEMO.TEST"}) {
        auto* item = new QTreeWidgetItem(group, {QString::fromLatin1(name)});
        item->setIcon(0, style->standardIcon(QStyle::SP_FileIcon));
        new QTreeWidgetItem(item, {QCoreApplication::translate("Bare", "Valid until tomorrow")});
    }
    new QTreeWidgetItem(tree, {QCoreApplication::translate("Bare", "Other group")});
    // Done after the items are added, since it opens those present at the time of the call.
    tree->expandAll();
    window.setCentralWidget(tree);

    window.statusBar()->showMessage(QCoreApplication::translate("Bare", "Ready"));
    // The minimum width equals the starting width, so the window can be widened but not narrowed,
    // while its height can shrink from 360 to 240.
    window.setMinimumSize(650, 240);
    window.resize(650, 360);
    window.show();
    return app.exec();
}
