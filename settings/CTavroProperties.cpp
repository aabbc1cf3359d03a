// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/CTavroProperties.h"

#include "ui_CTavroProperties.h"

#include "app/BoundProfileCalls.h"
#include "app/ConfigBootstrap.h"
#include "app/LibraryBinding.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/SharedLibrary.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace {

// Fills the widgets from the settings store, the helper library and the autostart entry, and keeps
// the values first read as baselines. accept() runs its refusals first, then writes in a fixed
// order, moving a baseline forward only when its write succeeded. If configuration files must be
// made, a worker thread does it and raises a shared flag; a timer on the dialog's thread sees the
// flag, joins the worker and closes the dialog. A joinable m_bootstrap is the busy state that
// accept(), reject(), closeEvent() and the destructor all consult.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
const QString kCreateMissingConfig = QStringLiteral("CreateMissingConfig");
const QString kLogonSessionCache = QStringLiteral("LogonSessionCache");

/// How often the dialog looks whether the configuration files are made.
constexpr int kBootstrapPollMilliseconds = 20;

/// The environment decides a value when it sets the variable to something; the helper library reads an empty
/// one as unset too.
bool environmentSets(const char* name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Falls back to the bare number when the message function is not bound or gives null or empty
// text, so code 5 then reads "error 5".
QString kerberosErrorText(long code)
{
    const char* (*errorMessage)(long) = boundProfileCalls().errorMessage;
    const char* text = errorMessage ? errorMessage(code) : nullptr;
    return text && *text ? QString::fromLocal8Bit(text)
                         : QCoreApplication::translate("CTavroProperties", "error %1").arg(code);
}

} // namespace

CTavroProperties::CTavroProperties(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CTavroProperties>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    char timeHost[TAVRO_TIMEHOST_SIZE] = {};
    // When the function is not bound the zeroed buffer stays as it is and the field starts empty.
    if (pnot_an_API_TavroGetTimeServerName)
        pnot_an_API_TavroGetTimeServerName(timeHost, "TIMEHOST");
    // Ends the text inside the array whatever the call wrote, because fromLocal8Bit() reads up to
    // the first null byte.
    timeHost[sizeof timeHost - 1] = '\0';
    m_ui->timeHostEdit->setText(QString::fromLocal8Bit(timeHost));
    if (environmentSets("TIMEHOST"))
        m_ui->timeHostEdit->setEnabled(false);
    else
        m_ui->timeHostEnvironmentLabel->hide();

    // Any non-zero value becomes 1, the same form the click handler stores. With a stored 5 kept
    // as it is, switching the box off and on again would end at 1 and look like a change.
    m_initialCreateMissing = m_settings.dword(kCreateMissingConfig) != 0 ? 1 : 0;
    m_currentCreateMissing = m_initialCreateMissing;
    m_ui->createMissingConfigCheckBox->setChecked(m_initialCreateMissing != 0);
    connect(m_ui->createMissingConfigCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { m_currentCreateMissing = checked ? 1 : 0; });

    m_initialImportMode = pTavro_get_default_mslsa_import ? pTavro_get_default_mslsa_import() : 0;
    m_currentImportMode = m_initialImportMode;
    // The button ids are the mode numbers themselves: idClicked hands them to m_currentImportMode,
    // which accept() passes to the library unchanged.
    auto* importModes = new QButtonGroup(this);
    importModes->addButton(m_ui->importNeverRadioButton, 0);
    importModes->addButton(m_ui->importAlwaysRadioButton, 1);
    importModes->addButton(m_ui->importMatchingRealmRadioButton, 2);
    // Any other mode the library holds checks none of them, and stays as it is unless one is clicked.
    if (QAbstractButton* button = importModes->button(int(m_initialImportMode)); button && m_initialImportMode <= 2)
        button->setChecked(true);
    connect(importModes, &QButtonGroup::idClicked, this, [this](int id) { m_currentImportMode = uint32_t(id); });

    // This comes back trimmed, and accept() trims the field too, so added blanks alone do not
    // count as a change.
    m_initialLogonSessionCache = m_settings.logonSessionCache();
    m_ui->logonSessionCacheEdit->setText(m_initialLogonSessionCache);

    m_initialStartAtLogin = m_autostart.enabled();
    m_ui->startAtLoginCheckBox->setChecked(m_initialStartAtLogin);

    m_ui->progressLabel->hide();

    connect(m_ui->okButton, &QPushButton::clicked, this, &CTavroProperties::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CTavroProperties::reject);
    connect(m_ui->helpButton, &QPushButton::clicked, this,
            [] { tavro::HelpViewer::showContext(tavro::HelpTavroProperties); });
    connect(m_ui->restoreDefaultsButton, &QPushButton::clicked, this, &CTavroProperties::restoreDefaults);

    // Only the interval is set here; startCreatingConfiguration() starts the timer. The handler
    // runs on the dialog's thread, so the worker never has to touch a widget.
    m_bootstrapPoll.setInterval(kBootstrapPollMilliseconds);
    connect(&m_bootstrapPoll, &QTimer::timeout, this, [this] {
        if (m_bootstrapDone && m_bootstrapDone->load())
            finishCreatingConfiguration();
    });
}

CTavroProperties::~CTavroProperties()
{
    // Destroying a std::thread that is still joinable terminates the program, so a running worker
    // has to be waited for here.
    if (!m_bootstrap.joinable())
        return;
    // Only when the program ends while the files are being made. The bootstrap hands its profile to this
    // thread on the way, so its calls are served until it has ended.
    while (!m_bootstrapDone->load()) {
        // Calls queued for this thread are delivered while clicks and key presses stay in the
        // queue, so the user cannot act on a dialog that is going away.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_bootstrap.join();
}

void CTavroProperties::showError(const QString& text, const QString& caption)
{
    tavro::showMessage(text, caption, tavro::MessageIcon::Error, tavro::MessageButtons::Ok, this);
}

// Yes acts at once and does not wait for OK, so a later Cancel does not bring the old values back.
// The library function may be null; ResetProgramSettings() then skips that step.
void CTavroProperties::restoreDefaults()
{
    const tavro::MessageAnswer answer =
        tavro::showMessage(tr("You are about to reset all Tavro settings to their default values!\n\nContinue?"),
                           tr("Tavro32"), tavro::MessageIcon::Question, tavro::MessageButtons::YesNo, this);
    if (answer == tavro::MessageAnswer::Yes)
        tavro::ResetProgramSettings(pTavro_reset_defaults, m_settings.store());
}

QString CTavroProperties::cacheNameProblem(const QString& name)
{
    // The two release functions are required along with the others, so nothing is opened that
    // could not be released again.
    if (!hKrb5Lib || !pkrb5_init_context || !pkrb5_cc_resolve || !pkrb5_cc_close || !pkrb5_free_context)
        return tr("Kerberos 5 is not available.");
    // A context of its own: the snapshot's belongs to whoever holds the ticket lock.
    krb5_context context = nullptr;
    krb5_error_code code = pkrb5_init_context(&context);
    if (code != 0)
        return kerberosErrorText(code);
    const QByteArray encoded = QFile::encodeName(name);
    krb5_ccache cache = nullptr;
    // Resolving parses the name and makes a handle; it does not require the cache to exist, so a
    // name for a cache still to be created passes.
    code = pkrb5_cc_resolve(context, encoded.constData(), &cache);
    // There is a handle only after success. Closing releases it and leaves the cache and its
    // tickets in place, unlike destroying it.
    if (code == 0)
        pkrb5_cc_close(context, cache);
    pkrb5_free_context(context);
    // Only a name Kerberos cannot read is wrong. A cache it cannot reach now (no KCM server has started yet,
    // the kernel keyring not at hand) may well be there when the tickets are imported, which says why if not.
    if (code == KRB5_CC_UNKNOWN_TYPE || code == KRB5_CC_BADNAME)
        return kerberosErrorText(code);
    return QString();
}

// Writes the store first: if that fails, hSecur32Lib and the baseline still both match the old
// name. Changing one non-empty name for another leaves the handle alone, since only its being null
// or not changes between having a cache and having none.
void CTavroProperties::storeLogonSessionCache(const QString& name)
{
    if (tavro::WriteRegistryString(kLogonSessionCache, name, kSettingsKey, m_settings.store()) != 0) {
        showError(tr("The logon session cache could not be stored; the program goes on using \"%1\".")
                      .arg(m_initialLogonSessionCache),
                  tr("Error"));
        return;
    }
    // Logon-session support is there exactly while a cache stands for the logon session, as at start-up.
    if (name.isEmpty() && hSecur32Lib) {
        tavro::freeLibrary(hSecur32Lib);
        // Cleared because the null test is what later calls go by; a stale handle would block the
        // dlopen() below and could be freed twice.
        hSecur32Lib = nullptr;
    } else if (!name.isEmpty() && !hSecur32Lib) {
        // A null file name gives a handle to the running program itself, so no separate library
        // file has to be found.
        hSecur32Lib = ::dlopen(nullptr, RTLD_NOW);
    }
    m_initialLogonSessionCache = name;
}

bool CTavroProperties::storeStartAtLogin()
{
    const bool wanted = m_ui->startAtLoginCheckBox->isChecked();
    // Nothing to do counts as success, so an untouched box never stops accept() and the autostart
    // file is not rewritten.
    if (wanted == m_initialStartAtLogin)
        return true;
    QString why;
    if (wanted ? m_autostart.enable(tavro::programPath(), &why) : m_autostart.disable(&why)) {
        // Moved only after success; after a failure the box still differs from the baseline and
        // the next OK tries again.
        m_initialStartAtLogin = wanted;
        return true;
    }
    const QString file = QDir::toNativeSeparators(m_autostart.path());
    showError(
        wanted
            ? tr("Tavro cannot be set to start when you log in: the file %1 could not be written.\n\n%2").arg(file, why)
            : tr("Tavro cannot stop starting when you log in: the file %1 could not be removed.\n\n%2").arg(file, why),
        tr("Error"));
    m_ui->startAtLoginCheckBox->setFocus();
    return false;
}

void CTavroProperties::accept()
{
    // A second run could reach startCreatingConfiguration() again, and assigning to a std::thread
    // that is still joinable terminates the program.
    if (isCreatingConfiguration())
        return;
    if (environmentSets("TIMEHOST")) {
        showError(tr("Can't change the time host unless you remove it from the environment!"), tr("Error"));
        return;
    }
    if (environmentSets("USEKRB4")) {
        tavro::showMessage(tr("Kerberos 4 ticket requests are being controlled by the environmentvariable USEKRB4 "
                              "instead of the registry. Tavro cannot modifythe environment. Use the System control "
                              "panel instead."),
                           tr("Tavro"), tavro::MessageIcon::Warning, tavro::MessageButtons::Ok, this);
        return;
    }
    // Checked before anything is stored, so that a refused name leaves every setting as it was.
    const QString logonSessionCache = m_ui->logonSessionCacheEdit->text().trimmed();
    // An unchanged name is not checked again, so OK still works for the other settings when
    // Kerberos is not available.
    const bool logonSessionCacheChanged = logonSessionCache != m_initialLogonSessionCache;
    // An empty field means no cache stands for the logon session, so there is no name for Kerberos
    // to judge.
    if (logonSessionCacheChanged && !logonSessionCache.isEmpty()) {
        const QString problem = cacheNameProblem(logonSessionCache);
        if (!problem.isEmpty()) {
            showError(tr("Kerberos cannot use \"%1\" as the logon session cache: %2\n\nName a credentials cache "
                         "such as KCM:, KEYRING:persistent:1000 or FILE:/tmp/krb5cc_1000, or leave the field empty.")
                          .arg(logonSessionCache, problem),
                      tr("Error"));
            m_ui->logonSessionCacheEdit->setFocus();
            m_ui->logonSessionCacheEdit->selectAll();
            return;
        }
    }

    if (!storeStartAtLogin())
        return;

    // From here on a failed write is reported but does not stop the later ones, and the dialog
    // still closes. An empty field deletes the stored value.
    if (tavro::WriteRegistryString(QStringLiteral("TIMEHOST"), m_ui->timeHostEdit->text(), kSettingsKey,
                                   m_settings.store()) != 0)
        showError(tr("There was an error putting your entry into the Registry!"), tr("Error"));

    bool createConfiguration = false;
    if (m_currentCreateMissing != m_initialCreateMissing) {
        if (m_settings.setDword(kCreateMissingConfig, quint32(m_currentCreateMissing))) {
            m_initialCreateMissing = m_currentCreateMissing;
            // Files are made only on a stored change from 0 to 1. Going from 1 to 0, leaving the
            // box alone or failing to store it closes the dialog directly.
            createConfiguration = m_currentCreateMissing == 1;
        } else {
            showError(tr("The setting \"Create Configuration Files Missing at Startup\" could not be stored."),
                      tr("Error"));
        }
    }

    if (m_currentImportMode != m_initialImportMode) {
        // The setter returns 0 on success; a function that is not bound is reported like a failed
        // write.
        if (pTavro_set_default_mslsa_import && pTavro_set_default_mslsa_import(m_currentImportMode) == 0)
            m_initialImportMode = m_currentImportMode;
        else
            showError(tr("The automatic ticket importation setting could not be stored."), tr("Error"));
    }

    if (logonSessionCacheChanged)
        storeLogonSessionCache(logonSessionCache);

    // With files to make, accept() returns while the dialog is still open, and
    // finishCreatingConfiguration() closes it later.
    if (createConfiguration)
        startCreatingConfiguration();
    else
        QDialog::accept();
}

void CTavroProperties::reject()
{
    // Escape arrives here as well as the Cancel button, so greying the button alone would not keep
    // the dialog open.
    if (isCreatingConfiguration())
        return;
    QDialog::reject();
}

void CTavroProperties::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open when its title bar button is used while the worker
    // runs.
    if (isCreatingConfiguration()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CTavroProperties::startCreatingConfiguration()
{
    // Disabling a group box disables the controls inside it, so the fields need no entries of
    // their own. The progress label is not in the list.
    for (QWidget* part : {static_cast<QWidget*>(m_ui->timeServerGroupBox), static_cast<QWidget*>(m_ui->importGroupBox),
                          static_cast<QWidget*>(m_ui->miscellaneousGroupBox), static_cast<QWidget*>(m_ui->okButton),
                          static_cast<QWidget*>(m_ui->cancelButton), static_cast<QWidget*>(m_ui->helpButton),
                          static_cast<QWidget*>(m_ui->restoreDefaultsButton)})
        part->setEnabled(false);
    m_ui->progressLabel->setText(tr("Creating the missing configuration files..."));
    m_ui->progressLabel->show();
    setCursor(Qt::BusyCursor);

    // The Kerberos library may ask DNS for the realm, which can take long where the network is slow or away.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Set before the thread starts, because the destructor reads the flag without a null test
    // whenever m_bootstrap is joinable.
    m_bootstrapDone = done;
    // The worker holds its own share of the flag and captures nothing of the dialog. Raising the
    // flag is its last act.
    m_bootstrap = std::thread([done] {
        CreateMissingConfig();
        done->store(true);
    });
    m_bootstrapPoll.start();
}

void CTavroProperties::finishCreatingConfiguration()
{
    // Stopped first so that no further timeout can come here and join a second time.
    m_bootstrapPoll.stop();
    // The flag is already up, so this waits only for the thread to end. Afterwards
    // isCreatingConfiguration() is false.
    m_bootstrap.join();
    unsetCursor();
    // The base class version is named on purpose: this class's accept() would run all the checks
    // and writes again.
    QDialog::accept();
}
