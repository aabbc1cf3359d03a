// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/HelpViewer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// Shows the built-in help pages in one shared window. showContext() is the way in: it makes the
// window if there is none, has pageForContext() turn the context number into a resource URL, opens
// that page and brings the window to the front. The browser keeps the history and tells the Back
// and Forward buttons when they can be used. The shared pointer turns null by itself when the
// window is deleted, so a later request makes a new one.
QPointer<HelpViewer>& theViewer()
{
    static QPointer<HelpViewer> viewer;
    return viewer;
}

QToolButton* navigationButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

QUrl HelpViewer::contentsPage()
{
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

QUrl HelpViewer::pageForContext(int context)
{
    const char* page = nullptr;
    switch (context) {
    case HelpAboutKerberos:
        page = "about-kerberos.html";
        break;
    case HelpWhyTavro:
        page = "why-tavro.html";
        break;
    case HelpTavroProperties:
        page = "tavro-properties.html";
        break;
    case HelpKerberosProperties:
        page = "kerberos-properties.html";
        break;
    case HelpKerberosFiveProperties:
        page = "kerberos5-properties.html";
        break;
    case HelpKerberosFourProperties:
        page = "kerberos4-properties.html";
        break;
    // HelpContents has no case of its own and arrives here together with unknown numbers.
    default:
        return contentsPage();
    }
    // HelpWhyTavro, for example, gives qrc:/help/why-tavro.html.
    return QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page));
}

HelpViewer* HelpViewer::instance()
{
    return theViewer();
}

void HelpViewer::showContext(int context)
{
    // A reference, so that the assignment below fills the shared pointer and not a copy.
    QPointer<HelpViewer>& viewer = theViewer();
    if (!viewer) {
        viewer = new HelpViewer;
        // It has no parent window: the application takes it along when its event loop ends.
        connect(qApp, &QCoreApplication::aboutToQuit, viewer, &QObject::deleteLater);
    }
    viewer->open(pageForContext(context));
    // show() alone would leave a minimised window minimised.
    if (viewer->isMinimized())
        viewer->showNormal();
    else
        viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void HelpViewer::showContents()
{
    showContext(HelpContents);
}

HelpViewer::HelpViewer() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("helpViewer"));
    setWindowTitle(tr("Tavro Help"));

    m_back = navigationButton(this, "backButton", tr("&Back"), QStyle::SP_ArrowBack);
    m_forward = navigationButton(this, "forwardButton", tr("&Forward"), QStyle::SP_ArrowForward);
    m_home = navigationButton(this, "homeButton", tr("&Contents"), QStyle::SP_DirHomeIcon);
    // There is no history yet; from here on the browser's backwardAvailable and forwardAvailable
    // signals switch these two.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(m_home);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    // Goes through open(), so that pressing it on the contents page itself scrolls back to the
    // top.
    connect(m_home, &QToolButton::clicked, this, [this] { open(contentsPage()); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);

    resize(680, 560);
}

HelpViewer::~HelpViewer() = default;

void HelpViewer::open(const QUrl& page)
{
    // source() follows the links the user clicks, so the comparison is with the page on view now,
    // not with the one last asked for.
    if (m_browser->source() != page)
        m_browser->setSource(page);
    else
        m_browser->verticalScrollBar()->setValue(0); // asked for again: from its top
}

} // namespace tavro
