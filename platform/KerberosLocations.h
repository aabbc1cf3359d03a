// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

namespace tavro {

/// The store key of the Kerberos 5 file locations the user chose: values "config" and "ccname".
inline constexpr const char* kKerberos5LocationsKey = "Software\\Vexa\\Kerberos5";

/**
 * The credentials cache every new Kerberos 5 context of the program and its helper library is to use as its
 * default: the user's stored "ccname", read from the store at each call, so that a cache chosen while the
 * program runs holds for every context made after the choice, as it does for the program's own context. Empty
 * when the user's environment sets KRB5CCNAME (which then rules, as for any Kerberos program) or nothing is
 * stored; the context then keeps the library's own default.
 */
QByteArray storedDefaultCacheName();

} // namespace tavro
