// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <atomic>

class QComboBox;

/*
 * What the pages of the Kerberos properties sheet share: the realm being chosen on the default realm page, its
 * KDC text and realm box, which the realm pages refresh after their changes, the pending errors of that refresh
 * and the paths of the two Kerberos 4 files. They live for the whole run and are used on the window thread only.
 */

/// 1 while the Kerberos properties sheet exists: the main view then does not rebuild itself on activation.
extern std::atomic<int> krbPropertiesOpen;
/// KRB.CON and KRBREALM.CON, found when the sheet is built.
extern QString krbConPath;
extern QString krbRealmConPath;
/// The default realm as chosen on the default realm page, not yet applied.
extern QString currentDefaultRealm;
/// The text last computed for the default realm page's "Your Kerberos Server:" field.
extern QString kdcHostText;
/// The default realm page's realm box; null while there is no such page.
extern QPointer<QComboBox> realmComboBox;
/// Pending: the realm names could not be read from the profile.
extern int realmsUnreadable;
/// Pending: a realm name occurred twice.
extern int duplicateRealms;

/// Adds a realm to a realm box in sorted place (letter case ignored), as a sorted list box would.
void AddRealmToComboBox(QComboBox* box, const QString& realm);

/// The KDC text of a realm: its first kdc value, else whether DNS will find its KDC.
QString KdcTextForRealm(const QString& realm);

/// Refills realmComboBox from the realm sections of profileHandle and recomputes kdcHostText.
void ResetDefaultRealmComboBox();

/**
 * Finds in KRB.CON (krbConPath, as last saved) the second word of the n-th line (n >= 1) whose first word is
 * `realm` (letter case counts). 0 with the host in `host`; 255 when there is none. A missing KRB.CON gives the
 * built-in default KDC host for n = 1.
 */
int FindKrbConHost(QByteArray* host, const QByteArray& realm, int n);
