// SPDX-License-Identifier: GPL-2.0-or-later
// The help window: the page of each help context, and pages whose links all lead somewhere.
#include "platform/HelpViewer.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QXmlStreamReader>

#include <ostream>

using tavro::HelpViewer;

// GoogleTest finds this by argument-dependent lookup, so it has to be in the global namespace with
// QUrl, outside the unnamed one. A failed comparison then prints the address as text.
inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}

namespace {

// The first call creates the application and later calls return the same object, so tests can call
// this in any order or be run singly.
QApplication* application()
{
    // QApplication keeps a reference to argc and the argv pointers, so they are static and outlive
    // the call.
    static int argc = 1;
    static char name[] = "test_help_viewer";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Null means either no help window yet or no child named "helpBrowser". The lookup runs afresh on
// each call, so it follows whatever instance() returns.
QTextBrowser* browser()
{
    HelpViewer* viewer = HelpViewer::instance();
    return viewer ? viewer->findChild<QTextBrowser*>(QStringLiteral("helpBrowser")) : nullptr;
}

/// The text of the document's first level-1 heading.
QString titleHeading(const QTextDocument* document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1)
            return block.text();
    }
    // A document without a level-1 heading gives an empty string, which the page test below treats
    // as a failure.
    return {};
}

struct ContextCase
{
    // It becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int context;
    // File name below qrc:/help/, without a folder.
    const char* page;
    const char* heading;
};

class HelpContext : public testing::TestWithParam<ContextCase>
{
};

TEST_P(HelpContext, OpensItsPage)
{
    const ContextCase& c = GetParam();
    application();
    HelpViewer::showContext(c.context);
    HelpViewer* viewer = HelpViewer::instance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Tavro Help"));
    ASSERT_NE(browser(), nullptr);
    // For "contents" this is qrc:/help/index.html. The source shows which address was asked for;
    // the heading checked next shows that the page was really loaded.
    EXPECT_EQ(browser()->source(), QUrl(QStringLiteral("qrc:/help/") + QLatin1String(c.page)));
    EXPECT_EQ(titleHeading(browser()->document()), QLatin1String(c.heading));
    // The lookup without a window has to agree with what the window shows.
    EXPECT_EQ(HelpViewer::pageForContext(c.context), browser()->source());
}

// Numbers that belong to no page have to open the contents page. 98321 comes right after 98320,
// which has a page, so the match must be exact and not by range or nearest number.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpContext,
    testing::Values(ContextCase{"contents", 98319, "index.html", "Tavro Help"},
                    ContextCase{"about_kerberos", 98320, "about-kerberos.html", "About Kerberos"},
                    ContextCase{"why_tavro", 98341, "why-tavro.html", "Why Use Tavro"},
                    ContextCase{"tavro_properties", 98331, "tavro-properties.html", "Tavro Properties"},
                    ContextCase{"kerberos_properties", 0x18021, "kerberos-properties.html", "Kerberos Properties"},
                    ContextCase{"kerberos5_properties", 0x1801A, "kerberos5-properties.html",
                                "Kerberos Five Properties"},
                    ContextCase{"kerberos4_properties", 98329, "kerberos4-properties.html", "Kerberos Four Properties"},
                    ContextCase{"unknown", 12345, "index.html", "Tavro Help"},
                    ContextCase{"zero", 0, "index.html", "Tavro Help"},
                    ContextCase{"next_to_a_known_one", 98321, "index.html", "Tavro Help"}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

// Follows a single window through its life: opened, navigated by its three buttons, closed and
// shown again. The pointer taken at the start must stay the window's address throughout.
TEST(HelpViewer, OneWindowIsReusedAndNavigates)
{
    application();
    HelpViewer::showContents();
    HelpViewer* viewer = HelpViewer::instance();
    ASSERT_NE(viewer, nullptr);
    HelpViewer::showContext(98320);
    EXPECT_EQ(HelpViewer::instance(), viewer);
    EXPECT_TRUE(browser()->openExternalLinks());

    auto* back = viewer->findChild<QToolButton*>(QStringLiteral("backButton"));
    auto* forward = viewer->findChild<QToolButton*>(QStringLiteral("forwardButton"));
    auto* home = viewer->findChild<QToolButton*>(QStringLiteral("homeButton"));
    ASSERT_TRUE(back && forward && home);
    // A link followed from the page.
    browser()->setSource(QUrl(QStringLiteral("qrc:/help/why-tavro.html")));
    // The history now holds about-kerberos.html followed by why-tavro.html, so Back has somewhere
    // to go and must return to the page of context 98320.
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(browser()->source(), HelpViewer::pageForContext(98320));
    ASSERT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(browser()->source(), QUrl(QStringLiteral("qrc:/help/why-tavro.html")));
    home->click();
    EXPECT_EQ(browser()->source(), HelpViewer::contentsPage());

    // Closing only hides it; the next call shows the same window.
    viewer->close();
    EXPECT_FALSE(viewer->isVisible());
    HelpViewer::showContext(98331);
    EXPECT_EQ(HelpViewer::instance(), viewer);
    EXPECT_TRUE(viewer->isVisible());
}

/// The links of one page: every href and src, read from the page as XML (which also shows it well-formed).
QStringList linksOf(const QString& resource, QString* error)
{
    // On success *error is left untouched, so the caller passes in an empty string and tests it
    // afterwards.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QStringList links;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Both names are tried on each element, whatever its tag, so stylesheets and images are
        // checked as well as anchors.
        for (const char* name : {"href", "src"}) {
            if (xml.attributes().hasAttribute(QLatin1String(name)))
                links << xml.attributes().value(QLatin1String(name)).toString();
        }
    }
    // The loop also ends at the first XML error, so the error has to be asked for afterwards. The
    // links found before it are still returned.
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return links;
}

TEST(HelpPages, EveryInternalLinkLeadsToAPageAndEveryPageIsReached)
{
    application(); // the documents need its fonts
    // QDir and QFile take the resource path ":/help", while the browser and the links use the URL
    // form "qrc:/help/".
    const QStringList pages = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html"))) << pages.join(u' ').toStdString();
    // The contents page is where a reader starts, so it counts as reached without a link to it.
    QSet<QString> reached{QStringLiteral("index.html")};
    for (const QString& page : pages) {
        const QUrl base(QStringLiteral("qrc:/help/") + page);
        QString error;
        const QStringList links = linksOf(QStringLiteral(":/help/") + page, &error);
        EXPECT_TRUE(error.isEmpty()) << page.toStdString() << ": " << error.toStdString();
        for (const QString& link : links) {
            // Links are relative to the page they stand on: "why-tavro.html" becomes
            // qrc:/help/why-tavro.html.
            const QUrl url = base.resolved(QUrl(link));
            if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
                continue;
            EXPECT_EQ(url.scheme(), QStringLiteral("qrc")) << page.toStdString() << ": " << link.toStdString();
            // A link to a place within a page fails here, even if the page exists.
            EXPECT_TRUE(url.fragment().isEmpty()) << page.toStdString() << ": " << link.toStdString();
            // The URL's path is "/help/name.html"; a colon in front turns it into the resource
            // path that QFile understands.
            EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path()))
                << page.toStdString() << " links to " << link.toStdString() << ", which is not there";
            // Only pages count as reached; images and stylesheets need only exist.
            if (url.path().endsWith(QLatin1String(".html")))
                reached.insert(url.fileName());
        }
        // Every page has a heading to say what it is about.
        QTextDocument document;
        QFile file(QStringLiteral(":/help/") + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        document.setHtml(QString::fromUtf8(file.readAll()));
        EXPECT_FALSE(titleHeading(&document).isEmpty()) << page.toStdString();
    }
    // This needs a loop of its own, after the first has read each page, since a page late in the
    // list may hold the only link to an early one.
    for (const QString& page : pages)
        EXPECT_TRUE(reached.contains(page)) << page.toStdString() << " is linked from no page";
}

} // namespace
