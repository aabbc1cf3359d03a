// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/KrbConfigState.h"

#include "krb4config/Krb4ConfigFiles.h"
#include "krb5config/SheetProfile.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>

#include <profile.h>

// Fills the default realm box and its KDC text from the profile, and looks up hosts in the
// Kerberos 4 file. A refresh lists the names under "realms", inserts each new one in sorted place,
// selects the chosen default realm and then works out its KDC text. Results and pending errors are
// left in the globals below, which other pages read or set. The host lookup stands apart: it reads
// its file anew on each call and uses nothing of the profile.
std::atomic<int> krbPropertiesOpen{0};
QString krbConPath;
QString krbRealmConPath;
QString currentDefaultRealm;
QString kdcHostText;
QPointer<QComboBox> realmComboBox;
int realmsUnreadable = 0;
int duplicateRealms = 0;

namespace {

using namespace tavro::sheet;

constexpr int kHostSize = 101;
constexpr int kFirstWordSize = 39;

/// The words of a KRB.CON line: runs of characters other than white space.
QList<QByteArray> wordsOf(const QByteArray& line)
{
    return line.simplified().split(' ');
}

// Qt::MatchFixedString ignores letter case unless told otherwise, so "example.com" counts as
// present once "EXAMPLE.COM" is in the box.
bool comboHas(const QComboBox* box, const QString& text)
{
    return box->findText(text, Qt::MatchFixedString) >= 0;
}

} // namespace

// Walks past each entry that sorts before or equal to the realm, so the place is right only if the
// box is already sorted. With A.ORG and C.ORG present, b.org stops at index 1.
void AddRealmToComboBox(QComboBox* box, const QString& realm)
{
    int at = 0;
    while (at < box->count() && box->itemText(at).compare(realm, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, realm);
}

QString KdcTextForRealm(const QString& realm)
{
    const QByteArray name = toProfile(realm);
    QList<QByteArray> kdcs;
    if (profileValues({"realms", name.constData(), "kdc"}, &kdcs) == 0 && !kdcs.isEmpty())
        return fromProfile(kdcs.first());
    return dnsKdcLookup()
               ? QCoreApplication::translate("CKrbConfigOptions", "DNS SRV record lookups will be used to find KDC")
               : QCoreApplication::translate("CKrbConfigOptions", "No KDC information available");
}

void ResetDefaultRealmComboBox()
{
    const bool dns = dnsKdcLookup();
    QList<QByteArray> realms;
    if (profileSubsections({"realms"}, &realms) != 0) {
        kdcHostText.clear();
        if (dns)
            return;
        // The error is noted before the check for a box, so it stays pending even when the page is
        // gone. With DNS lookup on, the box keeps its old entries instead.
        realmsUnreadable = 1;
    }
    QComboBox* box = realmComboBox.data();
    if (!box)
        return;
    box->clear();
    if (!realmsUnreadable) {
        for (const QByteArray& realm : std::as_const(realms)) {
            const QString name = fromProfile(realm);
            if (comboHas(box, name))
                duplicateRealms = 1;
            else
                AddRealmToComboBox(box, name);
        }
    }
    if (currentDefaultRealm.isEmpty())
        return;
    // A default realm without a section of its own is added first, so that the search for its
    // index below finds it.
    if (!comboHas(box, currentDefaultRealm))
        AddRealmToComboBox(box, currentDefaultRealm);
    box->setCurrentIndex(box->findText(currentDefaultRealm, Qt::MatchFixedString));
    kdcHostText = KdcTextForRealm(currentDefaultRealm);
}

// The first line must hold a word but is not searched. `host` is overwritten by each later line
// that has a first word, matching or not, so it is meaningful only when 0 is returned.
int FindKrbConHost(QByteArray* host, const QByteArray& realm, int n)
{
    QFile file(krbConPath);
    if (krbConPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (n != 1)
            return 255;
        *host = DefaultKrb4Kdc(tavro::Settings());
        return 0;
    }
    auto readLine = [&file](QByteArray* line) {
        if (file.atEnd())
            return false;
        *line = file.readLine();
        if (line->endsWith('\n'))
            line->chop(1);
        return true;
    };
    QByteArray line;
    if (!readLine(&line) || wordsOf(line).value(0).isEmpty())
        return 255;
    for (int found = 1; found <= n;) {
        if (!readLine(&line))
            return 255;
        const QList<QByteArray> words = wordsOf(line);
        const QByteArray first = words.value(0).left(kFirstWordSize);
        if (first.isEmpty())
            continue;
        *host = words.value(1).left(kHostSize - 1);
        if (first == realm)
            ++found;
    }
    return 0;
}
