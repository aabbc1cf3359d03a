// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace tavro {

/// The help contexts that the menus and the dialogs' Help buttons ask for.
enum HelpContext : int {
    HelpContents = 98319,                 ///< Help > Contents
    HelpAboutKerberos = 98320,            ///< Help > About Kerberos
    HelpWhyTavro = 98341,                 ///< Help > Why Use Tavro
    HelpTavroProperties = 98331,          ///< the Tavro Properties dialog
    HelpKerberosProperties = 0x18021,     ///< the Kerberos Properties sheet
    HelpKerberosFiveProperties = 0x1801A, ///< the Kerberos Five Properties sheet
    HelpKerberosFourProperties = 98329,   ///< the Kerberos Four Properties sheet
};

/**
 * The help window: the program's help pages (compiled in under ":/help/") in a browser with Back, Forward and
 * Home. There is one window, made on first use and reused; closing it only hides it. Links between the pages
 * stay in the window, links to web sites open in the desktop's browser.
 */
class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    ~HelpViewer() override;

    /// Shows the page of a help context (the contents for a context without a page of its own) and raises the
    /// window. Needs the widget application.
    static void showContext(int context);
    /// Shows the contents page.
    static void showContents();

    /// The page of a help context, as the resource URL the browser shows; the contents page for unknown ones.
    static QUrl pageForContext(int context);
    /// The contents page.
    static QUrl contentsPage();

    /// The help window, or null before the first showContext.
    static HelpViewer* instance();

private:
    HelpViewer();
    void open(const QUrl& page);

    QTextBrowser* m_browser;
    QToolButton* m_back;
    QToolButton* m_forward;
    QToolButton* m_home;
};

} // namespace tavro
