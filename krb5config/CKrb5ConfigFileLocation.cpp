// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrb5ConfigFileLocation.h"

#include "ui_CKrb5ConfigFileLocation.h"

#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/StoredLocations.h"
#include "app/TicketSnapshot.h"
#include "krb5config/SheetProfile.h"
#include "platform/CTavroFileDialog.h"
#include "platform/KerberosLocations.h"
#include "platform/MessageBox.h"
#include "settings/Directory.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr std::size_t kPathSize = 260;

/// The ticket options the environment can decide instead of the stored defaults, in the order they are tested,
/// with what the page says about each.
struct EnvironmentOverride
{
    const char* variable;
    const char* message;
};

constexpr EnvironmentOverride kEnvironmentOverrides[] = {
    {"RENEW_TILL",
     QT_TRANSLATE_NOOP("CKrb5ConfigFileLocation",
                       "The ticket renewable time is being controlled by the environmentvariable RENEW_TILL instead "
                       "of the registry. Tavro cannot modifythe environment. Use the System control panel instead.")},
    {"RENEWABLE",
     QT_TRANSLATE_NOOP("CKrb5ConfigFileLocation",
                       "Ticket renewability is being controlled by the environmentvariable RENEWABLE instead of the "
                       "registry. Tavro cannot modifythe environment. Use the System control panel instead.")},
    {"FORWARDABLE",
     QT_TRANSLATE_NOOP("CKrb5ConfigFileLocation",
                       "Ticket forwarding is being controlled by the environmentvariable FORWARDABLE instead of the "
                       "registry. Tavro cannot modifythe environment. Use the System control panel instead.")},
    {"PROXIABLE",
     QT_TRANSLATE_NOOP("CKrb5ConfigFileLocation",
                       "Ticket proxying is being controlled by the environmentvariable PROXIABLE instead of the "
                       "registry. Tavro cannot modifythe environment. Use the System control panel instead.")},
    {"NOADDRESSES",
     QT_TRANSLATE_NOOP("CKrb5ConfigFileLocation",
                       "Addressless tickets are being controlled by the environmentvariable NOADDRESSES instead of "
                       "the registry. Tavro cannot modifythe environment. Use the System control panel instead.")},
};

QString locationsKey()
{
    return QLatin1String(tavro::kKerberos5LocationsKey);
}

QString krb5ConfigPath()
{
    char path[kPathSize] = {};
    GetKrb5ConfigPath(path, sizeof path);
    return QFile::decodeName(path);
}

bool configurationLocked()
{
    return (pTavro_get_lock_file_locations && pTavro_get_lock_file_locations() != 0) ||
           UserEnvironmentSets("KRB5_CONFIG");
}

/// The realms of profileHandle; false when it is not open, cannot be read or names none.
bool profileHasRealms()
{
    QList<QByteArray> realms;
    return tavro::sheet::profileSubsections({"realms"}, &realms) == 0 && !realms.isEmpty();
}

} // namespace

CKrb5ConfigFileLocation::CKrb5ConfigFileLocation(QWidget* parent)
    : CTavroPropertyPage(tr("File Location"), parent), m_ui(std::make_unique<Ui::CKrb5ConfigFileLocation>())
{
    m_ui->setupUi(this);
    connect(m_ui->configFileEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_starting)
            return;
        m_configPath = text;
        setModified();
    });
    connect(m_ui->ticketFileEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_starting)
            return;
        m_ticketFile = text;
        setModified();
    });
    connect(m_ui->browseConfigButton, &QPushButton::clicked, this, &CKrb5ConfigFileLocation::browse);
}

CKrb5ConfigFileLocation::~CKrb5ConfigFileLocation() = default;

QLineEdit* CKrb5ConfigFileLocation::ticketFileEdit() const
{
    return m_ui->ticketFileEdit;
}

QLineEdit* CKrb5ConfigFileLocation::configFileEdit() const
{
    return m_ui->configFileEdit;
}

QPushButton* CKrb5ConfigFileLocation::browseConfigButton() const
{
    return m_ui->browseConfigButton;
}

QCheckBox* CKrb5ConfigFileLocation::confirmExistsCheckBox() const
{
    return m_ui->confirmExistsCheckBox;
}

QLabel* CKrb5ConfigFileLocation::ticketFileNotice() const
{
    return m_ui->ticketFileNoticeLabel;
}

QLabel* CKrb5ConfigFileLocation::configFileNotice() const
{
    return m_ui->configFileNoticeLabel;
}

void CKrb5ConfigFileLocation::onInitDialog()
{
    m_ui->confirmExistsCheckBox->setChecked(true);

    m_configPath = m_initialConfigPath = krb5ConfigPath();
    m_ui->configFileEdit->setText(m_configPath);
    if (configurationLocked()) {
        m_ui->configFileEdit->setEnabled(false);
        m_ui->browseConfigButton->setEnabled(false);
        m_ui->confirmExistsCheckBox->setEnabled(false);
    } else {
        m_ui->configFileNoticeLabel->hide();
    }

    QString name;
    if (krb5Context && pkrb5_cc_default_name) {
        // The listing on a worker thread may be using the context.
        TicketLocker locker(ticketSnapshot.lock);
        if (const char* defaultName = pkrb5_cc_default_name(krb5Context))
            name = QFile::decodeName(defaultName);
    }
    if (!name.isEmpty()) {
        m_ticketFile = m_initialTicketFile = name;
        m_ui->ticketFileEdit->setText(name);
    }
    if (UserEnvironmentSets("KRB5CCNAME"))
        m_ui->ticketFileEdit->setEnabled(false);
    else
        m_ui->ticketFileNoticeLabel->hide();
    m_cacheNameMissing = name.isEmpty();
}

void CKrb5ConfigFileLocation::onShowWindow(bool shown)
{
    if (shown)
        m_starting = false;
}

void CKrb5ConfigFileLocation::onFirstMessage()
{
    if (!m_cacheNameMissing)
        return;
    m_cacheNameMissing = false;
    showError(tr("OnInitDialog::Can't locate Kerberos Five ticket file!"));
}

void CKrb5ConfigFileLocation::browse()
{
    CTavroFileDialog dialog(true, QString(), QStringLiteral("*.*"),
                            CTavroFileDialog::HideReadOnly | CTavroFileDialog::FileMustExist,
                            {tr("Kerbereos Five Config. File (.ini)")}, this);
    dialog.setWindowTitle(tr("Select the Kerberos Five Config. File"));
    // In the folder of the file in use, where a user looks for its neighbours.
    if (!m_configPath.isEmpty()) {
        dialog.setDirectory(QFileInfo(m_configPath).absolutePath());
        dialog.selectFile(QStringLiteral("*.*"));
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.pathName().isEmpty())
        m_ui->configFileEdit->setText(dialog.pathName());
}

bool CKrb5ConfigFileLocation::onApply()
{
    // Empty counts as unset, as it does for the helper library, which then uses the stored defaults.
    for (const EnvironmentOverride& override : kEnvironmentOverrides) {
        if (!qEnvironmentVariableIsEmpty(override.variable)) {
            showTavroMessage(tr(override.message));
            return false;
        }
    }

    // A field the environment or the administrator holds cannot have been edited: nothing of it to store.
    if (!configurationLocked() &&
        (!profileHandle || m_configPath.compare(m_initialConfigPath, Qt::CaseInsensitive) != 0)) {
        if (!applyConfigurationFile())
            return false;
    }
    return applyTicketFile();
}

bool CKrb5ConfigFileLocation::applyConfigurationFile()
{
    if (m_ui->confirmExistsCheckBox->isChecked()) {
        if (!configurationPathChecks() || !openAsSharedProfile()) {
            m_ui->configFileEdit->setText(m_initialConfigPath);
            return true;
        }
    }
    if (tavro::WriteRegistryString(QStringLiteral("config"), m_configPath, locationsKey()) != 0) {
        showError(tr("Failed to set \"Krb.conf\"!"));
        // The shared profile goes back to the file that stays in force; the page keeps the new path, to apply
        // again once the store can be written.
        if (ProfileHandlePath() != krb5ConfigPath())
            ReopenProfileHandle();
        return false;
    }
    m_initialConfigPath = m_configPath;
    return true;
}

bool CKrb5ConfigFileLocation::configurationPathChecks()
{
    QString path = m_configPath;
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    const bool tooManySlashes = last > 0 && path.at(last - 1) == QLatin1Char('/');
    if (!tooManySlashes && last >= 0 && last == path.size() - 1)
        path.chop(1);
    if (tooManySlashes) {
        tavro::ShowErrorBox(tr("OnApply::Too Many Slashes At End of Selected Directory"), path, tr("Error"));
        return false;
    }
    if (!tavro::Directory(path).Exists()) {
        tavro::ShowErrorBox(tr("OnApply::Selected file doesn't exist"), path, tr("Error"));
        return false;
    }
    m_configPath = path;
    if (m_ui->configFileEdit->text() != path)
        m_ui->configFileEdit->setText(path);
    return true;
}

bool CKrb5ConfigFileLocation::openAsSharedProfile()
{
    QString reason;
    if (OpenProfileHandleOn(m_configPath, &reason) == 0 && profileHasRealms())
        return true;
    tavro::showMessage(
        tavro::MessageRequest{tr("Your file selection is either corrupt or not a Kerberos Five Config. file"),
                              tr("Tavro"), tavro::MessageIcon::None, tavro::MessageButtons::Ok, this, reason});
    // The file in force must still be usable.
    if (ReopenProfileHandle() != 0 || !profileHasRealms())
        showTavroMessage(tr("OnApply::There is a problem with your Kerberos Five Config. file!\nContact your "
                            "Administrator."));
    // The next page that needs the shared profile opens it again.
    CloseProfileHandle();
    return false;
}

bool CKrb5ConfigFileLocation::applyTicketFile()
{
    if (m_ticketFile.compare(m_initialTicketFile, Qt::CaseInsensitive) == 0)
        return true;
    if (qEnvironmentVariableIsSet("KRB5_ENV_CCNAME")) {
        showError(tr("OnApply::Ticket file is set in your System'sEnvironment!\nYou must first remove it."));
        return true;
    }
    // Only a stored cache changes the program's: the helper library's contexts take theirs from the store, so
    // the program's context alone would show one cache while the ticket commands fill another.
    if (tavro::WriteRegistryString(QStringLiteral("ccname"), m_ticketFile, locationsKey()) != 0) {
        showError(tr("Failed to set \"ccname\"!"));
        return false;
    }
    if (krb5Context && pkrb5_cc_set_default_name) {
        const QByteArray name = QFile::encodeName(m_ticketFile);
        TicketLocker locker(ticketSnapshot.lock);
        // No name puts the library's own default back, as a context made now would have it.
        pkrb5_cc_set_default_name(krb5Context, name.isEmpty() ? nullptr : name.constData());
    }
    m_initialTicketFile = m_ticketFile;
    return true;
}

void CKrb5ConfigFileLocation::showError(const QString& text)
{
    tavro::showMessage(text, tr("Error"), tavro::MessageIcon::Error, tavro::MessageButtons::Ok, this);
}

void CKrb5ConfigFileLocation::showTavroMessage(const QString& text)
{
    tavro::showMessage(text, tr("Tavro"), tavro::MessageIcon::None, tavro::MessageButtons::Ok, this);
}
