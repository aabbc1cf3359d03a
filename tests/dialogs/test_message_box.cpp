// SPDX-License-Identifier: GPL-2.0-or-later
// The self-closing warning box: its timeout, its OK button, its frame and room for the whole message.
#include "tests/dialogs/DialogTestSupport.h"

#include "dialogs/CTavroMessageBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <limits>

namespace {

// Constructs warning boxes, shows them where visibility or geometry matters, and checks them
// through their window properties and named child widgets. The timeout is read through a static
// function and belongs to all boxes together, so constructing a box also changes the time of those
// before it. Tests that are not about the timeout pass 100000 or 600000 ms, which keeps the box
// open while they look at it. The layout tests derive from this fixture to get the same
// application set-up for a series of messages.
class MessageBoxTest : public testing::Test
{
protected:
    void SetUp() override { tavro::test::dialogApplication(); }
};

TEST_F(MessageBoxTest, ClosesByItselfAfterTheTimeoutOfTheLastBoxConstructed)
{
    CTavroMessageBox first(nullptr, QStringLiteral("first"), 600000);
    // Replaces the 600000 ms of the first box with 20, before either box is shown.
    CTavroMessageBox second(nullptr, QStringLiteral("second"), 20);
    EXPECT_EQ(CTavroMessageBox::timeoutMs(), 20);

    // The box constructed first goes with the time of the one after it.
    first.show();
    EXPECT_TRUE(first.isVisible());
    // qWaitFor runs the event loop, without which no timer could fire. The limit is practically
    // endless, so a slow machine does not fail the test; a box that kept its own time would stay
    // open for ten minutes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first.isVisible(); }, std::numeric_limits<int>::max()));
}

TEST_F(MessageBoxTest, OkClosesIt)
{
    CTavroMessageBox box(nullptr, QStringLiteral("Less then 15 minutes left on your Kerberos Five ticket(s)"), 600000);
    box.show();
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    // click() calls the connected slots before it returns, so the box must be hidden at once, with
    // no event loop in between. The long timeout rules out the timer as the cause.
    ok->click();
    EXPECT_FALSE(box.isVisible());
}

TEST_F(MessageBoxTest, HasATitleButNoCloseBoxAndIsModal)
{
    CTavroMessageBox box(nullptr, QStringLiteral("text"), 100000);
    EXPECT_EQ(box.objectName(), QStringLiteral("tavroMessageBox"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Tavro Warning"));
    const Qt::WindowFlags flags = box.windowFlags();
    // CustomizeWindowHint turns off the default window decorations, so the title has to be asked
    // for explicitly and the close button and system menu stay away unless named.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(box.isModal());
}

class MessageLayout : public MessageBoxTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(MessageLayout, ShowsTheWholeMessageCentredOnTheScreen)
{
    const QString message = QString::fromLatin1(GetParam());
    CTavroMessageBox box(nullptr, message, 100000);
    box.show();
    auto* label = box.findChild<QLabel*>(QStringLiteral("messageLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), message);
    EXPECT_GE(box.width(), 386);
    EXPECT_GE(box.height(), 98);

    // All of the text has room in the label, and the label in the box.
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    EXPECT_TRUE(box.rect().contains(label->geometry()))
        << box.width() << "x" << box.height() << " label " << label->geometry().width() << "x"
        << label->geometry().height() << "+" << label->x() << "+" << label->y() << " min "
        << box.minimumSizeHint().width() << " screen " << box.screen()->availableGeometry().width();
    // Lines that fit on the screen keep their line breaks.
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        // Only lines narrower than half the screen are held to this, on a 1024 pixel wide screen
        // those under 512. Longer ones may wrap.
        if (metrics.horizontalAdvance(line) < box.screen()->availableGeometry().width() / 2)
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    }

    const QPoint centre = box.screen()->availableGeometry().center();
    // The distance is the horizontal and vertical offsets added up, so one pixel of rounding in
    // each direction still passes.
    EXPECT_LE((box.frameGeometry().center() - centre).manhattanLength(), 2);
}

// Covers a message with a line break of its own, a short single line and a text that has to wrap.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageLayout,
    testing::Values("Less then 5 minutes left on your Kerberos Five ticket(s)\n"
                    "Less then 10 minutes left on your Kerberos Four ticket(s)",
                    "Your Kerberos Five ticket(s) have expired",
                    "A warning long enough that no screen shows it on one line: it goes on and on about the "
                    "tickets, their lifetimes, their renewable times, the realms they come from, the servers they "
                    "are for, and how the user might get new ones before the old ones run out altogether."));

} // namespace
