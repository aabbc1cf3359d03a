// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the writer's round trip on any file text (see RoundTrip.h). Built with TAVRO_BUILD_FUZZERS;
// scripts/fuzz runs it.
#include "tests/krb5config/RoundTrip.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static tavro::test::RoundTrip* trip = new tavro::test::RoundTrip;
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The edits follow from the text, so that an input that fails fails again.
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    std::uint64_t seed = 0;
    std::memcpy(&seed, digest.constData(), sizeof seed);
    const std::string failure = trip->run(content, seed);
    if (!failure.empty()) {
        std::fprintf(stderr, "round trip failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
