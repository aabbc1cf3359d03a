// SPDX-License-Identifier: GPL-2.0-or-later
// How GoogleTest shows Qt's strings in a failure: as text in quotes, with C escapes for line ends, tabs and
// other bytes that would not show.
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

/// Failures show the bytes as text, with C escapes.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        if (c == '\n')
            *out << "\\n";
        else if (c == '\r')
            *out << "\\r";
        else if (c == '\t')
            *out << "\\t";
        else if (c == '"' || c == '\\')
            *out << '\\' << c;
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            *out << "\\x" << std::hex << int(static_cast<unsigned char>(c)) << std::dec;
        else
            *out << c;
    }
    *out << '"';
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    PrintTo(text.toUtf8(), out);
}
