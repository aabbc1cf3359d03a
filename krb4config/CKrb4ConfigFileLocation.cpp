// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4ConfigFileLocation.h"

#include "ui_CKrb4ConfigFileLocation.h"

#include "app/LibraryBinding.h"
#include "platform/CTavroFileDialog.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cstddef>

namespace {

// Shows and stores three file locations, holding each as an initial and a current text.
// onInitDialog() fills both from the Kerberos 4 library, edits and the browse buttons change only
// the current one, and onApply() stores those that differ. onFirstMessage() has to run before
// typing counts, because m_starting makes the field handlers ignore changes until then.
constexpr std::size_t kPathSize = 260;

/// A location the Kerberos 4 library knows, or nothing when it knows none.
bool libraryLocation(int (*query)(char*, size_t*), QString& path)
{
    // The library functions are called through pointers that may be null; a null one counts as a
    // location not known.
    if (!query)
        return false;
    char buffer[kPathSize] = {};
    size_t size = sizeof buffer;
    if (!query(buffer, &size))
        return false;
    // Ends the text inside the buffer even if the library filled all 260 bytes; without it
    // decodeName() could read past the end.
    buffer[kPathSize - 1] = '\0';
    path = QFile::decodeName(buffer);
    return true;
}

bool environmentHas(const char* name)
{
    // Asks only whether the variable exists, so one set to an empty text counts too.
    return qEnvironmentVariableIsSet(name);
}

bool sameIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

CKrb4ConfigFileLocation::CKrb4ConfigFileLocation(QWidget* parent)
    : CTavroPropertyPage(tr("Client File Location"), parent), m_ui(std::make_unique<Ui::CKrb4ConfigFileLocation>())
{
    m_ui->setupUi(this);

    // The inner handler holds a reference to the member passed as `current`, not a copy. That
    // works because only members of this page are passed, and the connection ends with the page.
    const auto follow = [this](QLineEdit* field, QString& current) {
        connect(field, &QLineEdit::textChanged, this, [this, &current](const QString& text) {
            if (m_starting)
                return;
            current = text;
            setModified();
        });
    };
    follow(m_ui->configPathEdit, m_currentConfigPath);
    follow(m_ui->realmsPathEdit, m_currentRealmsPath);
    follow(m_ui->ticketFileEdit, m_currentTicketFile);

    connect(m_ui->browseConfigButton, &QPushButton::clicked, this, [this] {
        const QString chosen = browse(QStringLiteral("KRB.CON"), m_currentConfigPath);
        if (chosen.isEmpty())
            return;
        m_currentConfigPath = chosen;
        // setText() emits no textChanged when the field already shows this very path, so the
        // member and the modified mark are set here and not left to the field's handler.
        m_ui->configPathEdit->setText(chosen);
        setModified();
    });
    connect(m_ui->browseRealmsButton, &QPushButton::clicked, this, [this] {
        const QString chosen = browse(QStringLiteral("KRBREALM.CON"), m_currentRealmsPath);
        if (chosen.isEmpty())
            return;
        m_currentRealmsPath = chosen;
        m_ui->realmsPathEdit->setText(chosen);
        setModified();
    });
}

CKrb4ConfigFileLocation::~CKrb4ConfigFileLocation() = default;

void CKrb4ConfigFileLocation::onInitDialog()
{
    QString path;
    if (libraryLocation(pkrb_get_krbconf2, path)) {
        m_initialConfigPath = m_currentConfigPath = path;
        m_ui->configPathEdit->setText(path);
    } else {
        // Only noted here; onFirstMessage() shows the warning. The initial and current paths both
        // stay empty, so Apply stores nothing for this file unless the user enters a path.
        m_configMissing = true;
    }
    if (libraryLocation(pkrb_get_krbrealm2, path)) {
        m_initialRealmsPath = m_currentRealmsPath = path;
        m_ui->realmsPathEdit->setText(path);
    } else {
        m_realmsMissing = true;
    }

    const bool locked = pTavro_get_lock_file_locations && pTavro_get_lock_file_locations() != 0;
    // One lock or one variable disables the fields and browse buttons of both files. With
    // KRB4_KRB.REALMS alone set, for example, the KRB.CON path cannot be edited either.
    if (locked || environmentHas("KRB4_KRB.REALMS") || environmentHas("KRB4_KRB.CONF") ||
        environmentHas("KRB4_CONFIG")) {
        const QList<QWidget*> configControls = {m_ui->configPathEdit, m_ui->realmsPathEdit, m_ui->browseConfigButton,
                                                m_ui->browseRealmsButton};
        for (QWidget* control : configControls)
            control->setEnabled(false);
    } else {
        m_ui->configEnvironmentLabel->hide();
    }

    // Back to the library's own choice of ticket file, which follows the environment and the stored name.
    const char* ticketFile = nullptr;
    // Both functions are needed: the first drops any name set earlier, and the second then reports
    // the name the library picks. Asking before the reset could return the earlier name.
    if (pkrb_set_tkt_string && ptkt_string) {
        pkrb_set_tkt_string(nullptr);
        ticketFile = ptkt_string();
    }
    if (!ticketFile || !*ticketFile) {
        tavro::ShowErrorBox(tr("OnInitDialog::Can't locate ticket file"), QStringLiteral("TICKET.KRB"), tr("Error"));
    } else {
        m_initialTicketFile = m_currentTicketFile = QFile::decodeName(ticketFile);
        m_ui->ticketFileEdit->setText(m_currentTicketFile);
    }

    if (environmentHas("KRBTKFILE"))
        m_ui->ticketFileEdit->setEnabled(false);
    else
        m_ui->ticketEnvironmentLabel->hide();
}

void CKrb4ConfigFileLocation::onFirstMessage()
{
    // Makes a repeated call harmless: the warnings appear once, and m_starting never goes back to
    // true.
    if (!m_starting)
        return;
    const QString format = tr("OnInitDialog::Can't locate configuration file: %1.");
    if (m_configMissing)
        tavro::showMessage(format.arg(QStringLiteral("KRB.CON")), tr("Tavro"), tavro::MessageIcon::Warning,
                           tavro::MessageButtons::Ok, this);
    if (m_realmsMissing)
        tavro::showMessage(format.arg(QStringLiteral("KRBREALM.CON")), tr("Tavro"), tavro::MessageIcon::Warning,
                           tavro::MessageButtons::Ok, this);
    m_configMissing = false;
    m_realmsMissing = false;
    // From here on textChanged means an edit by the user. Cleared any earlier, the filling in
    // onInitDialog() would mark an untouched page as modified.
    m_starting = false;
}

QString CKrb4ConfigFileLocation::browse(const QString& fileName, const QString& current)
{
    CTavroFileDialog dialog(true, QString(), QStringLiteral("*.*"),
                            CTavroFileDialog::HideReadOnly | CTavroFileDialog::OverwritePrompt |
                                CTavroFileDialog::FileMustExist,
                            {tr("Kerbereos Four Config. File (.con)")}, this);
    dialog.setWindowTitle(tr("Select %1 Location").arg(fileName));
    if (!current.isEmpty()) {
        const QString folder = QFileInfo(current).absolutePath();
        // A stored path may point to a folder that is gone; the dialog then keeps its own starting
        // folder.
        if (QDir(folder).exists())
            dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.pathName();
}

void CKrb4ConfigFileLocation::storeLocation(const char* valueName, const QString& failure, const QString& current,
                                            QString& loaded)
{
    // A path that differs only in letter case counts as unchanged, so going from C:\KRB\krb.con to
    // c:\krb\KRB.CON writes nothing.
    if (sameIgnoringCase(current, loaded))
        return;
    // WriteRegistryString() returns 0 on success; any other result is reported, and the caller
    // goes on with the next location.
    if (tavro::WriteRegistryString(QLatin1String(valueName), current, QLatin1String(tavro::kKerberos4Key)) != 0)
        showError(failure);
    // This text is now the one later changes are compared with, so another Apply without a further
    // edit neither writes nor reports it again.
    loaded = current;
}

void CKrb4ConfigFileLocation::showError(const QString& text)
{
    tavro::showMessage(text, tr("Error"), tavro::MessageIcon::Error, tavro::MessageButtons::Ok, this);
}

bool CKrb4ConfigFileLocation::onApply()
{
    storeLocation("krb.conf", tr("Failed to set \"Krb.conf\"!"), m_currentConfigPath, m_initialConfigPath);
    storeLocation("krb.realms", tr("Failed to set \"krb.realms\"!"), m_currentRealmsPath, m_initialRealmsPath);

    // Compared here as well as in storeLocation(), so that the message about the environment
    // appears only when the user changed the ticket file.
    if (!sameIgnoringCase(m_currentTicketFile, m_initialTicketFile)) {
        if (environmentHas("KRBTKFILE")) {
            // The library would go on using the environment's ticket file whatever is stored.
            showError(tr("OnApply::Ticket file is set in your System's                        Environment!\nYou "
                         "must first remove it."));
            // The initial ticket file is left as it was, so the difference remains and the next
            // Apply shows the message again.
            return true;
        }
        storeLocation("ticketfile", tr("Failed to set \"ticketfile\"!"), m_currentTicketFile, m_initialTicketFile);
    }
    return true;
}
