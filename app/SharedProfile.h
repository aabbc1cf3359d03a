// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ConfigWriter.h"

#include <QString>

#include <memory>

namespace tavro::krb5config {
class ProfileSession;
}

/*
 * profileHandle, the Kerberos 5 configuration that the configuration pages edit, is opened through the
 * program's own writer session: edits stay in memory until SaveProfileHandle() writes only what changed into
 * the file, atomically, and a Cancel throws them away. All of these run on the window thread.
 */

/// Opens profileHandle on the file GetKrb5ConfigPath names unless it is open. 0, or the profile library's error
/// code (ENOENT for a missing file) with `error` (when given) saying why.
long OpenProfileHandle(QString* error = nullptr);

/// Opens profileHandle on `file` in place of any that was open (whose unsaved edits are thrown away): the file
/// the user chose as the new configuration. 0, or the error code as for OpenProfileHandle; profileHandle is then
/// not open.
long OpenProfileHandleOn(const QString& file, QString* error = nullptr);

/// Writes the edits made in profileHandle into its file, in place of profile_flush. Not ok, with the reason,
/// when the file changed on disk, cannot be written or profileHandle is not open; the edits stay in any case.
tavro::krb5config::SaveResult SaveProfileHandle();

/// Throws the unsaved edits away and opens the file again (profile_abandon and profile_init). 0, or the error of
/// the new opening; profileHandle is then not open.
long ReopenProfileHandle(QString* error = nullptr);

/// Abandons profileHandle, if open; at the end of the program and between tests.
void CloseProfileHandle();

/// Makes an already open session profileHandle, in place of any that was open (the start-up bootstrap).
void KeepProfileSession(std::unique_ptr<tavro::krb5config::ProfileSession> session);

/// The path of the file profileHandle was read from; empty when it is not open.
QString ProfileHandlePath();
