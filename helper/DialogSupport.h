// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

#include <QString>

#include <krb5/krb5.h>

class QComboBox;
class QLineEdit;

namespace tavro::helper {

/// The texts a ticket-dialog request carries, read once from the caller's record.
struct DialogRequest
{
    QString title;
    QString userName;
    QString realm;
    QString note;
    bool applyDefaults = true;
};

/// Reads the request record; false when it is too short to be one.
bool readDialogRequest(const KinitDialogInfo* info, const QString& defaultTitle, DialogRequest* request);

/// The login name of the user running the program.
QString loginName();

/**
 * The principal for a user name and realm: a user name that already names
 * its realm ("user@REALM") stands as it is; an empty realm leaves the
 * library's default realm to apply.
 */
QString composePrincipal(const QString& userName, const QString& realm, bool upperCaseRealm);

/// Fills a realm combo box from the configuration: its realms, the default realm chosen, or the prefill.
void fillRealmComboBox(QComboBox* comboBox, krb5_context context, const QString& prefill);

/// Makes an editable combo box upper-case what the user types.
void keepUpperCase(QComboBox* comboBox);

/**
 * Fills the user name and realm fields of a ticket dialog from the request and
 * the configuration, and sets `upperCaseRealm` from the stored default (the
 * realm field then upper-cases what is typed). Returns why the configuration
 * cannot be used, or an empty text.
 */
QString setUpPrincipalFields(const DialogRequest& request, QLineEdit* userNameEdit, QComboBox* realmComboBox,
                             bool* upperCaseRealm);

} // namespace tavro::helper
