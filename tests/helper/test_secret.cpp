// SPDX-License-Identifier: GPL-2.0-or-later
// Passwords are overwritten where they lie: in our own buffers and in the buffer a password field shares
// with us, but never in a buffer that others hold too.
#include "tests/helper/HelperTestSupport.h"

#include "helper/Secret.h"

#include <QLineEdit>

using tavro::helper::Secret;
using tavro::helper::takeSecret;
using tavro::helper::wipe;

namespace {

TEST(Secret, WipeReachesTheBufferItShares)
{
    QString original = QString::fromLatin1("hunter2-secret");
    QString copy = original;
    wipe(copy, 2);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(original, QString(14, QChar(0)));
}

TEST(Secret, WipeLeavesMoreWidelySharedBuffersAlone)
{
    QString first = QString::fromLatin1("shared-text");
    QString second = first;
    QString third = first;
    wipe(third, 2);
    EXPECT_TRUE(third.isEmpty());
    EXPECT_EQ(first, QStringLiteral("shared-text"));
    EXPECT_EQ(second, QStringLiteral("shared-text"));
}

TEST(Secret, LiteralsAreOnlyLetGo)
{
    QString literal = QStringLiteral("read-only data");
    wipe(literal, 2);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("read-only data").size(), 14);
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
    Secret first(QString::fromUtf8("pässwört-longer-than-a-short-string"));
    Secret second = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_STREQ(second.c_str(), "pässwört-longer-than-a-short-string");
    EXPECT_TRUE(second == Secret(QString::fromUtf8("pässwört-longer-than-a-short-string")));
    second.clear();
    EXPECT_TRUE(second.empty());
    EXPECT_STREQ(second.c_str(), "");
}

} // namespace
