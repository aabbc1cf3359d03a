// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4EditRealmHostList.h"

#include "krb4config/Krb4EntryList.h"
#include "krb4config/UpperCaseTyping.h"

#include "ui_CKrb4EditRealmHostList.h"

using tavro::krb4pages::wordsOf;

// Splits a host line into realm and host, and rebuilds it in entry() from the members that follow
// the widgets. The administration mark is not read from the line here: the caller works it out,
// normally with namesAdminServer(), and passes it in.
CKrb4EditRealmHostList::CKrb4EditRealmHostList(const QString& entry, bool adminServer, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CKrb4EditRealmHostList>()), m_adminServer(adminServer)
{
    m_ui->setupUi(this);
    new UpperCaseTyping(m_ui->realmEdit);
    // Split into words rather than at single blanks: the lines the configuration bootstrap writes part realm and
    // host with a tab.
    const QStringList words = wordsOf(entry);
    // A missing word comes back as an empty text, so a line with a realm alone opens with an empty
    // host.
    m_realm = words.value(0);
    m_host = words.value(1);
    m_ui->realmEdit->setText(m_realm);
    m_ui->hostEdit->setText(m_host);
    (adminServer ? m_ui->adminServerRadioButton : m_ui->noAdminServerRadioButton)->setChecked(true);

    connect(m_ui->realmEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_realm = text; });
    connect(m_ui->hostEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_host = text; });
    connect(m_ui->adminServerRadioButton, &QRadioButton::toggled, this, [this](bool on) { m_adminServer = on; });
    connect(m_ui->okButton, &QPushButton::clicked, this, &CKrb4EditRealmHostList::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CKrb4EditRealmHostList::reject);
}

CKrb4EditRealmHostList::~CKrb4EditRealmHostList() = default;

bool CKrb4EditRealmHostList::namesAdminServer(const QString& entry)
{
    // Skips realm and host and joins the rest with single blanks, so spacing does not matter:
    // "EXAMPLE.ORG kdc1  Admin   Server" leaves "Admin Server", which matches. A line of two words
    // or fewer leaves an empty text and gives false.
    const QStringList after = wordsOf(entry).mid(2);
    const QString words = after.join(QLatin1Char(' '));
    return words.compare(QLatin1String("admin server"), Qt::CaseInsensitive) == 0 ||
           words.compare(QLatin1String("admin_server"), Qt::CaseInsensitive) == 0;
}

QString CKrb4EditRealmHostList::entry() const
{
    // Accepting a line that ended in "admin server" without any edit still changes it, to
    // "admin_server"; the caller then sees an entry that differs from the old one.
    return m_realm + QLatin1Char(' ') + m_host + (m_adminServer ? QStringLiteral(" admin_server") : QString());
}

void CKrb4EditRealmHostList::accept()
{
    if (tavro::krb4pages::checkEntryFields(&m_realm, &m_host, tr("OnOK::Both Realm and Host fields must be filled in!"),
                                           this))
        QDialog::accept();
}
