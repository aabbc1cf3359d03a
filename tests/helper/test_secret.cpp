// SPDX-License-Identifier: GPL-2.0-or-later
// Passwords are overwritten where they lie: in our own buffers, in a buffer a secret is taken from, and in a
// text only we hold, but never in a buffer that others hold too.
#include "tests/helper/HelperTestSupport.h"

#include "helper/Secret.h"

#include <QLineEdit>

using tavro::helper::overwrite;
using tavro::helper::Secret;
using tavro::helper::takeSecret;
using tavro::helper::wipe;

namespace {

TEST(Secret, MadeFromBytesAndLeavingTheSourceAlone)
{
    const char source[] = "p\xc3\xa4sswort-longer-than-a-short-string";
    const Secret secret(source, sizeof source - 1);
    EXPECT_STREQ(secret.c_str(), source);
    EXPECT_EQ(secret.size(), sizeof source - 1);
    EXPECT_STREQ(source, "p\xc3\xa4sswort-longer-than-a-short-string");
}

TEST(Secret, TakingBytesOverwritesTheSource)
{
    // A reply buffer as the terminal prompter leaves it: the answer, its NUL and room behind it.
    char reply[64] = "hunter2-typed";
    const std::size_t length = std::strlen(reply);
    const Secret secret = Secret::take(reply, length);
    EXPECT_STREQ(secret.c_str(), "hunter2-typed");
    EXPECT_EQ(std::string(reply, length), std::string(length, '\0'));
}

TEST(Secret, FromTextIsUtf8)
{
    const Secret secret = Secret::fromText(QString::fromUtf8("p\xc3\xa4ss \xe2\x82\xac \xf0\x9f\x94\x91"));
    EXPECT_STREQ(secret.c_str(), "p\xc3\xa4ss \xe2\x82\xac \xf0\x9f\x94\x91");
    EXPECT_TRUE(Secret::fromText(QString()).empty());
}

TEST(Secret, OverwritingAStringHeldAloneWritesIntoItsOwnBuffer)
{
    QString text = QString::fromLatin1("hunter2-secret");
    const QChar* buffer = text.constData();
    overwrite(text);
    EXPECT_EQ(text.constData(), buffer);
    EXPECT_EQ(text, QString(14, QChar(0)));
}

TEST(Secret, OverwritingLeavesSharedBuffersToTheirOtherHolders)
{
    const QString first = QString::fromLatin1("shared-text");
    QString second = first;
    overwrite(second);
    EXPECT_EQ(first, QStringLiteral("shared-text"));
    EXPECT_NE(second.constData(), first.constData());
    EXPECT_EQ(second, QString(11, QChar(0)));

    // Read-only literal data is copied before it is written to.
    QString literal = QStringLiteral("read-only data");
    wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("read-only data"), QString::fromLatin1("read-only data"));
}

TEST(Secret, TakingFromAFieldEmptiesItAndItsUndoHistory)
{
    tavro::test::widgetApplication();
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    QTest::keyClicks(&field, QStringLiteral("typed-secret"));
    Secret secret = takeSecret(&field);
    EXPECT_STREQ(secret.c_str(), "typed-secret");
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(field.isUndoAvailable());
}

TEST(Secret, TakingFromAFieldKeepsTheTextItWasGiven)
{
    tavro::test::widgetApplication();
    QLineEdit field;
    const QString given = QString::fromLatin1("given-secret");
    field.setText(given);
    Secret secret = takeSecret(&field);
    EXPECT_STREQ(secret.c_str(), "given-secret");
    EXPECT_EQ(given, QStringLiteral("given-secret"));
}

TEST(Secret, MovingAndClearing)
{
    const char text[] = "p\xc3\xa4sswort-longer-than-a-short-string";
    Secret first(text, sizeof text - 1);
    Secret second = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_STREQ(second.c_str(), text);
    EXPECT_TRUE(second == Secret::fromText(QString::fromUtf8(text)));
    second.clear();
    EXPECT_TRUE(second.empty());
    EXPECT_STREQ(second.c_str(), "");
}

} // namespace
