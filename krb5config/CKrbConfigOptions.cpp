// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbConfigOptions.h"

#include "ui_CKrbConfigOptions.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb4config/Krb4EntryList.h"
#include "krb5config/KrbConfigState.h"
#include "krb5config/SheetProfile.h"
#include "platform/HostNames.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <profile.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace tavro::sheet;
using tavro::MessageIcon;
using tavro::showMessage;

constexpr int kFirstLineSize = 40;
// Longest part of a later KRB.CON line that is looked at; anything beyond it is cut off before the
// realm is taken from the line.
constexpr int kLineSize = 159;
constexpr int kNameSize = 80;

/// The computer's domain, as the name service tells it, for the page that shows it.
struct DomainLookup
{
    // Guards the three fields below, which the lookup thread writes and the page's timer reads.
    std::mutex mutex;
    // Set under the same lock as the result, so a reader that sees true also sees the final found
    // and domain.
    bool done = false;
    // False together with done means that the lookup failed; the page then shows an empty domain.
    bool found = false;
    std::string domain;
};

QString caption()
{
    return QStringLiteral("Tavro");
}

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

/// The default realm as the Kerberos 5 library finds it, from a context of the page's own (the helper's context
/// belongs to the ticket work).
QString libraryDefaultRealm()
{
    // The library's functions are reached through pointers that can be null, so all four are
    // checked before the first call. An empty result is what initKerberos5 reports as a missing
    // default realm.
    if (!pkrb5_init_context || !pkrb5_get_default_realm || !pkrb5_free_default_realm || !pkrb5_free_context)
        return {};
    krb5_context context = nullptr;
    if (pkrb5_init_context(&context) != 0)
        return {};
    QString realm;
    char* name = nullptr;
    // The name belongs to the library: it is copied into the QString first and then given back
    // through the library's own free function.
    if (pkrb5_get_default_realm(context, &name) == 0 && name) {
        realm = QString::fromLocal8Bit(name);
        pkrb5_free_default_realm(context, name);
    }
    // Reached whether or not a realm was found, so the context is released on both paths.
    pkrb5_free_context(context);
    return realm;
}

/// The first KDC host of a realm in KRB.CON through the Kerberos 4 library; nullopt when there is none.
std::optional<QByteArray> krb4Host(const QString& realm)
{
    if (!pkrb_get_krbhst)
        return std::nullopt;
    char host[KRB4_HOST_SIZE] = {};
    const QByteArray name = realm.toLocal8Bit();
    if (pkrb_get_krbhst(host, name.constData(), 1) == KRB4_KFAILURE)
        return std::nullopt;
    // Copies the text up to the first null byte, so the result does not depend on the local
    // buffer.
    return QByteArray(host);
}

// Takes off every trailing CR and LF in whatever order they stand: "EXAMPLE.ORG\r\n" becomes
// "EXAMPLE.ORG". Blanks at the end stay.
QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

CKrbConfigOptions::CKrbConfigOptions(QWidget* parent)
    : CTavroPropertyPage(tr("Default Realm Configuration"), parent), m_ui(std::make_unique<Ui::CKrbConfigOptions>())
{
    m_ui->setupUi(this);
    // The fields of both groups line up.
    int labelWidth = 0;
    // Two passes are needed: the widest label must be known before any width is set. With hints of
    // 60, 85 and 70 pixels, all labels get 85.
    for (QLabel* label : {m_ui->realmLabel, m_ui->kdcServerLabel, m_ui->hostNameLabel, m_ui->domainNameLabel})
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel* label : {m_ui->realmLabel, m_ui->kdcServerLabel, m_ui->hostNameLabel, m_ui->domainNameLabel})
        label->setMinimumWidth(labelWidth);
    currentDefaultRealm.clear();
    realmsUnreadable = 0;
    duplicateRealms = 0;
    // Shares the box with the code that refills it from outside this class; the widget still
    // belongs to the form of this page.
    realmComboBox = m_ui->realmComboBox;
    // activated, not currentIndexChanged: only the user's choice counts, not the refills of the other pages.
    connect(m_ui->realmComboBox, &QComboBox::activated, this, &CKrbConfigOptions::onSelchangeEditDefaultRealm);
}

// A domain lookup still running is left to finish on its own.
CKrbConfigOptions::~CKrbConfigOptions() = default;

QComboBox* CKrbConfigOptions::realmBox() const
{
    return m_ui->realmComboBox;
}

QLineEdit* CKrbConfigOptions::kdcServerEdit() const
{
    return m_ui->kdcServerEdit;
}

// Clears the state of an earlier opening, then picks the source. Kerberos 5 wins when both
// libraries are loaded; with neither, only the computer's names are filled in.
void CKrbConfigOptions::onInitDialog()
{
    m_initialDefaultRealm.clear();
    currentDefaultRealm.clear();
    m_configFileError = m_missingKdcHost = m_missingDefaultRealm = 0;
    realmsUnreadable = 0;
    duplicateRealms = 0;

    if (hKrb4Lib && !hKrb5Lib)
        initKerberos4Only();
    else if (hKrb5Lib)
        initKerberos5();
    showComputerNames();
}

// Reads KRB.CON twice: the first line gives the default realm, and a second pass over the
// remaining lines fills the box with the realms that have a host line.
void CKrbConfigOptions::initKerberos4Only()
{
    const tavro::Settings settings;
    QFile file(krbConPath);
    QByteArray firstLine;
    // A file that has no path or cannot be opened leaves firstLine empty and so takes the same way
    // as an empty first line: realm and KDC come from the defaults, and no error is flagged.
    if (!krbConPath.isEmpty() && file.open(QIODevice::ReadOnly))
        firstLine = file.readLine();
    if (firstLine.isEmpty() || firstLine.startsWith('\r') || firstLine.startsWith('\n')) {
        const QString realm = QString::fromLocal8Bit(DefaultKrb4Realm(settings));
        AddRealmToComboBox(m_ui->realmComboBox, realm);
        m_ui->realmComboBox->setCurrentIndex(m_ui->realmComboBox->findText(realm));
        // Kept in kdcHostText too, which the field shows each time the page is shown.
        kdcHostText = QString::fromLocal8Bit(DefaultKrb4Kdc(settings));
        m_ui->kdcServerEdit->setText(kdcHostText);
        currentDefaultRealm = m_initialDefaultRealm = realm;
        return;
    }
    // Only the line end goes; a realm is at most the 39 characters the Kerberos 4 library keeps.
    QByteArray realm = withoutLineEnd(firstLine).left(kFirstLineSize - 1);
    // Only a blank ends the realm here: "EXAMPLE.ORG kdc1" gives "EXAMPLE.ORG". A line without a
    // blank is used whole.
    const qsizetype space = realm.indexOf(' ');
    if (space >= 0)
        realm.truncate(space);
    currentDefaultRealm = m_initialDefaultRealm = QString::fromLocal8Bit(realm);
    file.close();

    const std::optional<QByteArray> host = krb4Host(currentDefaultRealm);
    if (!host) {
        // Only noted here, because the page is not on screen yet; showPendingMessages tells the
        // user later.
        m_missingKdcHost = 1;
        return;
    }
    kdcHostText = QString::fromLocal8Bit(*host);
    QFile again(krbConPath);
    if (!again.open(QIODevice::ReadOnly)) {
        m_configFileError = 1;
        m_missingDefaultRealm = 1;
        return;
    }
    // Steps over the first line, which names the default realm and is not a host line.
    if (again.readLine().isEmpty() && again.atEnd())
        return;
    while (!again.atEnd()) {
        const QByteArray line = withoutLineEnd(again.readLine()).left(kLineSize);
        // Lines with the option prefix are not host lines, so they must not put a realm into the
        // box.
        if (line.startsWith(kKrbConOptionPrefix))
            continue;
        // The realm of a host line: its text up to the first blank or tab.
        const QString realmName = tavro::krb4pages::firstWordOf(QString::fromLocal8Bit(line));
        // MatchFixedString ignores letter case, so a realm with several host lines, or one spelled
        // in another case, is offered once.
        if (!realmName.isEmpty() && m_ui->realmComboBox->findText(realmName, Qt::MatchFixedString) < 0)
            AddRealmToComboBox(m_ui->realmComboBox, realmName);
    }
    // The default realm is always offered, also without a host line of its own.
    if (m_ui->realmComboBox->findText(currentDefaultRealm, Qt::MatchFixedString) < 0)
        AddRealmToComboBox(m_ui->realmComboBox, currentDefaultRealm);
    m_ui->realmComboBox->setCurrentIndex(m_ui->realmComboBox->findText(currentDefaultRealm, Qt::MatchFixedString));
    m_ui->kdcServerEdit->setText(kdcHostText);
}

// The realm is asked of the library itself, while the KDC is looked up after the profile handle
// has been opened. The realm box is not filled here but in onShowWindow.
void CKrbConfigOptions::initKerberos5()
{
    const QString realm = libraryDefaultRealm();
    if (realm.isEmpty())
        m_missingDefaultRealm = 1;
    currentDefaultRealm = m_initialDefaultRealm = realm;
    OpenProfileHandle();
    kdcHostText = KdcTextForRealm(currentDefaultRealm);
    m_ui->kdcServerEdit->setText(kdcHostText);
}

void CKrbConfigOptions::showComputerNames()
{
    // The host name is asked for directly on the page's thread; a failed call shows as an empty
    // field.
    char host[kNameSize] = {};
    m_ui->hostNameEdit->setText(wsh_gethostname(host, kNameSize) == 0 ? QString::fromLocal8Bit(host) : QString());
    // The domain comes from the name service, which can take its time: the page does not wait for it. The
    // lookup owns its result together with the page, so either may end first; the page looks for it until it
    // is there.
    auto lookup = std::make_shared<DomainLookup>();
    // The thread captures only the shared result and never the page, which may be destroyed while
    // the thread still runs.
    std::thread([lookup] {
        char domain[kNameSize] = {};
        // Called before the lock is taken: with the lock held, the timer on the page's thread
        // would block for as long as the name service takes.
        const int found = wsh_getdomainname(domain, kNameSize);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->found = found == 0;
        lookup->domain = domain;
        lookup->done = true;
    }).detach();
    // A child of the page, so closing the page before the answer arrives ends the polling too.
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [this, poll, lookup] {
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        if (!lookup->done)
            return;
        poll->stop();
        // Deleted later, not at once, because this code runs inside the timer's own signal.
        poll->deleteLater();
        // The domain is shown with a leading dot: "example.org" becomes ".example.org".
        m_ui->domainNameEdit->setText(lookup->found ? QStringLiteral(".") + QString::fromLocal8Bit(lookup->domain)
                                                    : QString());
    });
    poll->start();
}

// Runs each time the page is shown or hidden. With Kerberos 5 the realm box is rebuilt, since the
// realms may have changed on another page meanwhile.
void CKrbConfigOptions::onShowWindow(bool shown)
{
    if (hKrb5Lib)
        ResetDefaultRealmComboBox();
    m_ui->kdcServerEdit->setText(kdcHostText);
    // What the other pages' refills found is told once the user is back here.
    if (shown && !m_starting)
        QTimer::singleShot(0, this, &CKrbConfigOptions::showPendingMessages);
}

void CKrbConfigOptions::onFirstMessage()
{
    // From here on a choice in the realm box counts and pending messages may appear; both are held
    // back while this is set.
    m_starting = 0;
    QTimer::singleShot(0, this, &CKrbConfigOptions::showPendingMessages);
}

void CKrbConfigOptions::showPendingMessages()
{
    // The call is queued, so the page may be hidden again by now. The flags then stay set and are
    // told the next time the page is shown.
    if (m_starting || !isVisible())
        return;
    if (m_configFileError) {
        // Each flag is cleared before its box opens, so a further call that arrives while the box
        // is up does not show the same message again.
        m_configFileError = 0;
        tavro::ShowErrorBox(tr("PreTranslateMessage::Unable to open configuration file"),
                            krbConPath.isEmpty() ? QStringLiteral("KRB.CON") : krbConPath, QStringLiteral("Error"));
    }
    if (m_missingKdcHost) {
        m_missingKdcHost = 0;
        showMessage(tr("PreTranslateMessage::Unable to locate the Kerberos Host for your Kerberos Realm!"), caption(),
                    MessageIcon::Warning, tavro::MessageButtons::Ok, this);
    }
    if (duplicateRealms) {
        duplicateRealms = 0;
        showMessage(tr("PreTranslateMessage::Found duplicate entries in the Kerberos 5 Config. File!!!%1\nPlease "
                       "contact your Administrator.")
                        .arg(spaces(24)),
                    caption(), MessageIcon::Warning, tavro::MessageButtons::Ok, this);
    }
    if (realmsUnreadable) {
        realmsUnreadable = 0;
        showMessage(tr("PreTranslateMessage::Unable to open Kerberos 5 Config. File!!!%1\nIf this error persists, "
                       "contact your administrator.")
                        .arg(spaces(24)),
                    caption(), MessageIcon::Error, tavro::MessageButtons::Ok, this);
    }
    if (m_missingDefaultRealm) {
        m_missingDefaultRealm = 0;
        showMessage(tr("PreTranslateMessage::Unable to determine the Default Realm.%1\n Contact your Administrator!")
                        .arg(spaces(24)),
                    caption(), MessageIcon::Warning, tavro::MessageButtons::Ok, this);
    }
}

// Takes over the chosen realm and shows its KDC. Nothing is written yet: m_initialDefaultRealm
// keeps the old realm, and that difference is what makes onApply act.
void CKrbConfigOptions::onSelchangeEditDefaultRealm()
{
    if (m_starting)
        return;
    currentDefaultRealm = m_ui->realmComboBox->currentText();
    setModified();
    if (hKrb5Lib) {
        m_ui->kdcServerEdit->setText(KdcTextForRealm(currentDefaultRealm));
        return;
    }
    // Without Kerberos 5 the KDC can only come from KRB.CON. A realm without a host there remains
    // chosen; only the KDC field is emptied.
    const std::optional<QByteArray> host = krb4Host(currentDefaultRealm);
    if (!host) {
        showMessage(tr("OnSelchangeEditDefaultRealm::Unable to find the Host Server for your Default Realm!!!%1\n "
                       "'Apply' your changes and try again.")
                        .arg(spaces(28)),
                    caption(), MessageIcon::Warning, tavro::MessageButtons::Ok, this);
        m_ui->kdcServerEdit->clear();
        return;
    }
    kdcHostText = QString::fromLocal8Bit(*host);
    if (!host->isEmpty())
        m_ui->kdcServerEdit->setText(kdcHostText);
}

bool CKrbConfigOptions::onApply()
{
    // Letter case is ignored, so going from "example.org" to "EXAMPLE.ORG" counts as no change and
    // writes nothing.
    if (m_initialDefaultRealm.compare(currentDefaultRealm, Qt::CaseInsensitive) == 0)
        return true;
    currentDefaultRealm = currentDefaultRealm.trimmed();
    if (currentDefaultRealm.isEmpty()) {
        showMessage(tr("OnApply::Your Kerberos Realm field must be filled in!"), caption(), MessageIcon::Warning,
                    tavro::MessageButtons::Ok, this);
        // An empty realm is never written: the variable and the box both go back to the realm last
        // applied.
        currentDefaultRealm = m_initialDefaultRealm;
        m_ui->realmComboBox->setCurrentIndex(
            m_ui->realmComboBox->findText(m_initialDefaultRealm, Qt::MatchFixedString));
        return true;
    }
    // KRB.CON goes first; when it cannot be written, the profile is left untouched and the page
    // keeps the choice.
    if (!rewriteKrbConFirstLine())
        return false;
    if (hKrb5Lib) {
        if (!updateProfileDefaultRealm())
            return true;
        if (!saveProfileOrReport(saveErrorMessage("OnApply", 20), caption(), this))
            return false;
    }
    // Moves on only after the writes have succeeded. After a failed save the old value stays, so
    // the next Apply does not take the realm for unchanged and tries again.
    m_initialDefaultRealm = currentDefaultRealm;
    return true;
}

bool CKrbConfigOptions::rewriteKrbConFirstLine()
{
    // Replaced whole, never deleted first: KRB.CON is there, old or new, whatever happens.
    const KrbWriteResult written = WriteKrbConDefaultRealm(krbConPath, currentDefaultRealm.toLocal8Bit());
    if (written.ok())
        return true;
    tavro::ShowErrorBox(tr("OnApply::Can't open configuration file"), krbConPath, QStringLiteral("Error"),
                        written.reason);
    return false;
}

// Changes the default realm in the open profile only; onApply saves it to the file afterwards.
// False means that the profile did not take the change and the user has been told.
bool CKrbConfigOptions::updateProfileDefaultRealm()
{
    OpenProfileHandle();
    const QByteArray oldRealm = toProfile(m_initialDefaultRealm);
    const QByteArray newRealm = toProfile(currentDefaultRealm);
    QList<QByteArray> values;
    const long found = profileValues({"libdefaults", "default_realm"}, &values);
    // Applied once already, and only the save failed: the profile says the new realm.
    if (values.contains(newRealm))
        return true;
    long code = 0;
    // A profile without a default_realm has no old value to replace, so the relation is added.
    // Otherwise the old value must be named: with A.ORG on opening and B.ORG chosen, A.ORG is
    // replaced by B.ORG.
    if (profileHandle && (found == PROF_NO_RELATION || found == PROF_NO_SECTION))
        code = profileAdd({"libdefaults", "default_realm"}, newRealm.constData());
    else
        code = profileUpdate({"libdefaults", "default_realm"}, oldRealm.constData(), newRealm.constData());
    if (code == 0)
        return true;
    showMessage(tr("OnApply::The previous value cannot be found, the profile will not be saved!!!%1\nIf this error "
                   "persists after restarting Tavro, contact your administrator.")
                    .arg(spaces(24)),
                caption(), MessageIcon::Error, tavro::MessageButtons::Ok, this);
    return false;
}
