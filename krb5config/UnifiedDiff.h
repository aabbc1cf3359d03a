// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tavro::krb5config {

/// A line diff of two texts (Myers' shortest edit script) and its unified form, as "diff -u" prints it.
class UnifiedDiff
{
public:
    struct Line
    {
        char kind = ' ';        ///< ' ' kept, '-' only in the old text, '+' only in the new one
        QByteArray text;        ///< without its '\n'
        bool hasNewline = true; ///< false for a last line without line end
        int oldNumber = 0;      ///< 1-based, 0 for an added line
        int newNumber = 0;      ///< 1-based, 0 for a removed line
    };

    /// Every line of both texts in order, each marked kept, removed or added.
    static std::vector<Line> compare(const QByteArray& before, const QByteArray& after);

    /// The unified diff with `context` lines around each change; empty when the texts are equal.
    static QByteArray text(const QByteArray& before, const QByteArray& after, const QString& beforeName,
                           const QString& afterName, int context = 3);
};

} // namespace tavro::krb5config
