// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/DialogSupport.h"

#include "helper/CredentialRequests.h"
#include "helper/Defaults.h"
#include "helper/Krb5Support.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QLineEdit>

#include <pwd.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace tavro::helper {

namespace {

// Prepares the name and realm fields of the ticket dialogs and turns such entries into a
// principal. readDialogRequest() copies the caller's C record into Qt strings,
// setUpPrincipalFields() fills the widgets from that copy and the configuration, and
// composePrincipal() joins user name and realm. When neither the request nor the configuration
// names a realm, a worker thread looks one up and the result arrives later through the event loop.
QString boundedText(const char* text, std::size_t limit)
{
    if (!text)
        return {};
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(::strnlen(text, limit)));
}

} // namespace

bool readDialogRequest(const KinitDialogInfo* info, const QString& defaultTitle, DialogRequest* request)
{
    // A record that ends right after apply_defaults is accepted; note_text is read only when the
    // size covers the whole structure. On false the request is left untouched.
    if (!info || info->size < offsetof(KinitDialogInfo, apply_defaults) + sizeof info->apply_defaults)
        return false;
    // The pointers usually point into the record's own tail, but need not: bound them generously.
    constexpr std::size_t kLimit = KINIT_DIALOG_INFO_SIZE;
    request->title = info->title ? boundedText(info->title, kLimit) : defaultTitle;
    request->userName = boundedText(info->username, kLimit);
    request->realm = boundedText(info->realm, kLimit);
    request->applyDefaults = info->apply_defaults != 0;
    if (info->size >= sizeof(KinitDialogInfo))
        request->note = boundedText(info->note_text, sizeof info->note_text);
    return true;
}

QString loginName()
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when there is no entry, so found is checked too. The name lies in
    // buffer and is copied before that goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

// With upper-casing, "u" and realm "lab" give "u@LAB". "u@lab" gives the same whatever the realm
// argument says, and "u\@x" with realm "lab" becomes "u\@x@LAB".
QString composePrincipal(const QString& userName, const QString& realm, bool upperCaseRealm)
{
    const QString user = userName.trimmed();
    QString realmText = realm.trimmed();
    // An escaped "\@" belongs to the name; only a bare at-sign starts the realm.
    for (qsizetype i = 0; i < user.size(); ++i) {
        if (user[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (user[i] == QLatin1Char('@')) {
            if (!upperCaseRealm)
                return user;
            return user.left(i + 1) + user.mid(i + 1).toUpper();
        }
    }
    if (realmText.isEmpty())
        return user;
    if (upperCaseRealm)
        realmText = realmText.toUpper();
    return user + QLatin1Char('@') + realmText;
}

namespace {

void chooseRealm(QComboBox* comboBox, const QString& realm)
{
    const int index = comboBox->findText(realm);
    if (index >= 0)
        comboBox->setCurrentIndex(index);
    else
        comboBox->setEditText(realm);
}

} // namespace

void fillRealmComboBox(QComboBox* comboBox, krb5_context context, const QString& prefill)
{
    QString defaultRealm;
    const QStringList realms = configuredRealms(context, &defaultRealm);
    comboBox->clear();
    comboBox->addItems(realms);
    const QString chosen = prefill.isEmpty() ? defaultRealm : prefill;
    chooseRealm(comboBox, chosen);
    if (!chosen.isEmpty())
        return;
    // The configuration names no default realm: the library may look for one in the DNS, which can take
    // long. The dialog is there meanwhile; the realm found comes in unless the user has chosen one.
    comboBox->setEditText(QString());
    // The combo box owns the watcher and is the context of the connection, so a result that comes
    // after the dialog is gone touches no dead widget.
    auto* lookup = new QFutureWatcher<QString>(comboBox);
    QObject::connect(lookup, &QFutureWatcher<QString>::finished, comboBox, [comboBox, lookup] {
        const QString found = lookup->result();
        lookup->deleteLater();
        if (!found.isEmpty() && comboBox->currentText().isEmpty())
            chooseRealm(comboBox, found);
    });
    // Set after connecting, so that a quick result is not missed. The worker gets neither the
    // widget nor the Kerberos context, which two threads must not use at once.
    lookup->setFuture(runInBackground([] { return lookUpDefaultRealm(); }));
}

void keepUpperCase(QComboBox* comboBox)
{
    QLineEdit* edit = comboBox->lineEdit();
    if (!edit)
        return;
    // textEdited fires for typing but not for setText(), so the replacement does not call this
    // again and realms filled in by code keep their case.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int position = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(position);
    });
}

QString setUpPrincipalFields(const DialogRequest& request, QLineEdit* userNameEdit, QComboBox* realmComboBox,
                             bool* upperCaseRealm)
{
    ContextPtr context;
    const QString problem = openRequestContext(context);
    if (problem.isEmpty())
        fillRealmComboBox(realmComboBox, context.get(), request.realm);
    *upperCaseRealm = Defaults::get(Default::UpperCaseRealm) != 0;
    if (*upperCaseRealm)
        keepUpperCase(realmComboBox);
    userNameEdit->setText(request.userName.isEmpty() ? loginName() : request.userName);
    return problem;
}

} // namespace tavro::helper
