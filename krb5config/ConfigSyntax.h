// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tavro::krb5config {

/**
 * What a line of the configuration can hold. Each check returns an empty string for a name or value that can be
 * written, else why not (fit for a message box, after "The name ... cannot be written: ").
 */
class ConfigSyntax
{
public:
    /// The name of a top-level [section].
    static QString sectionNameProblem(const QByteArray& name);
    /// The name of a relation or a subsection ("kdc", "EXAMPLE.COM").
    static QString nameProblem(const QByteArray& name);
    /// A relation's value.
    static QString valueProblem(const QByteArray& value);

    /// The value as it goes after "name = ": as it is, or quoted where the reader would otherwise change it
    /// (empty, blanks at either end, a leading quote).
    static QByteArray valueText(const QByteArray& value);
};

} // namespace tavro::krb5config
