// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro::test {

/**
 * A password from the kernel's CSPRNG, drawn evenly from letters, digits and "_.+,": printable,
 * and safe unquoted in a shell, in a kadmin query, in a KEY=value file and in QString::arg().
 */
QString randomPassword(int length = 20);

} // namespace tavro::test
