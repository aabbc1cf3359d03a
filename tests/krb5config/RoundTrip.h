// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace tavro::test {

/**
 * The writer's round trip on one file: the library and this reader must read the file alike; then a few edits
 * chosen from `seed` are made through the profile calls and saved; what was saved must read back, through the
 * library and through this reader, as the edited tree, and saving again must find nothing to do. A refusal is
 * fine only for what the writer refuses on purpose (a name or value the file cannot hold, something of an
 * included file, an over-long line), and leaves the file as it was.
 *
 * Shared by the corpus test and the fuzz target. The object works in a folder of its own, which it makes the
 * current folder, so that relative include lines find the drop-in files it puts there.
 */
class RoundTrip
{
public:
    RoundTrip();

    /// Empty when everything held, else what did not.
    std::string run(const QByteArray& content, std::uint64_t seed);

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace tavro::test
