// SPDX-License-Identifier: GPL-2.0-or-later
// The usage text the program shows for an option it does not know: the end-to-end tests of the command line
// compare against it.
#pragma once

#include <QString>

namespace tavro::test {

inline const QString kUsage =
    QStringLiteral("Tavro Error: '-kinit' or '-i' to perform ticket initialization (and exit)\n"
                   "'-renew' or '-r' to perform ticket renewal (and exit)\n"
                   "'-destroy' or '-d' to perform ticket destruction (and exit)\n"
                   "'-autoinit' or '-a' to perform automatic ticket initialization\n"
                   "'-ms2vexa' or '-import' or '-m' to perform ticket importation (and exit)\n");

} // namespace tavro::test
