// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdio>

namespace tavro::krb5config {

/**
 * tavro-conf: reads and changes one relation of the Kerberos 5 configuration from the command line, through the
 * profile library's own edit calls and the configuration writer, so that a change made here is exactly the change
 * the program's configuration pages make.
 */
class ConfCommand
{
public:
    /// Runs the command line (without the program name), printing to `out` and `err`; returns the exit status:
    /// 0, or 1 with the reason on `err`.
    static int run(const QList<QByteArray>& arguments, std::FILE* out, std::FILE* err);

    /// The --help text.
    static QByteArray helpText();
};

} // namespace tavro::krb5config
