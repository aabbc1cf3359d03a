// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz target's round trip over its seed corpus, with fixed seeds: parse, edit, write, parse again, compare.
#include "tests/krb5config/RoundTrip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

TEST(ConfigRoundTrip, HoldsOverTheCorpus)
{
    const QDir corpus(QStringLiteral(TAVRO_KRB5CONFIG_CORPUS));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    tavro::test::RoundTrip trip;
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        for (std::uint64_t seed = 0; seed < 64; ++seed)
            EXPECT_EQ(trip.run(content, seed), "") << name.toStdString() << " seed " << seed;
    }
}

} // namespace
