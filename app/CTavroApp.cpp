// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CTavroApp.h"

#include "app/SharedProfile.h"
#include "app/StoredLocations.h"

#include "app/ConfigBootstrap.h"

#include "app/BackgroundAcquisition.h"
#include "app/HelperReasons.h"
#include "app/LibraryBinding.h"
#include "app/TicketDialogRecord.h"
#include "app/TicketSnapshot.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/StopSignal.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/TavroBusService.h"
#include "view/TicketRequests.h"
#include "view/WorkerThreads.h"

#include <QApplication>
#include <QFile>

#include <cstring>
#include <optional>

const char* const kUsageText = "'-kinit' or '-i' to perform ticket initialization (and exit)\n"
                               "'-renew' or '-r' to perform ticket renewal (and exit)\n"
                               "'-destroy' or '-d' to perform ticket destruction (and exit)\n"
                               "'-autoinit' or '-a' to perform automatic ticket initialization\n"
                               "'-ms2vexa' or '-import' or '-m' to perform ticket importation (and exit)";

namespace {

CTavroApp* g_instance = nullptr;

enum class Option { GetTickets, Import, Destroy, Renew, AutoInit };

struct OptionWord
{
    const char* word;
    Option option;
};

constexpr OptionWord kOptions[] = {
    {"kinit", Option::GetTickets},  {"i", Option::GetTickets}, {"ms2vexa", Option::Import},
    {"import", Option::Import},     {"m", Option::Import},     {"destroy", Option::Destroy},
    {"d", Option::Destroy},         {"renew", Option::Renew},  {"r", Option::Renew},
    {"autoinit", Option::AutoInit}, {"a", Option::AutoInit},
};

/// The option an argument names ("-kinit", "/I"), if any.
std::optional<Option> optionOf(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString word = argument.mid(1);
    for (const OptionWord& option : kOptions) {
        if (word.compare(QLatin1String(option.word), Qt::CaseInsensitive) == 0)
            return option.option;
    }
    return std::nullopt;
}

} // namespace

CTavroApp::CTavroApp(int& argc, char** argv) : m_backgroundStop(std::make_shared<tavro::StopSignal>())
{
    // Qt takes some options out of argv; the first argument is read before it gets the chance.
    m_hasArgument = argc > 1;
    if (m_hasArgument)
        m_firstArgument = QString::fromLocal8Bit(argv[1]);

    // The snapshot's records start zero; its lock exists from here on.
    ClearTicketSnapshot();
    InstallTicketLockCheck();
    krb5Context = nullptr;
    profileHandle = nullptr;

    QCoreApplication::setOrganizationName(QStringLiteral("Vexa"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavro32"));
    // Only no argument and -autoinit lead to the main window; every other start ends after an operation or the
    // usage box, whose questions and messages then need someone who sees them.
    const std::optional<Option> option = m_hasArgument ? optionOf(m_firstArgument) : std::nullopt;
    const bool window = !m_hasArgument || option == Option::AutoInit;
    if (tavro::hasDisplay(window ? tavro::DisplayUse::Window : tavro::DisplayUse::Operation)) {
        m_app = std::make_unique<QApplication>(argc, argv);
        // Wayland has no window class: the compositor matches the window to the desktop entry by this id.
        QGuiApplication::setDesktopFileName(QString::fromLatin1(tavro::kApplicationId));
    } else {
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    g_instance = this;
}

CTavroApp::~CTavroApp()
{
    // The view waits for its workers as it goes; the network watch ends only on the stop.
    m_backgroundStop->stop();
    m_mainWindow.reset();
    m_instance.reset();
    if (krb5Context) {
        if (pkrb5_free_context)
            pkrb5_free_context(krb5Context);
        krb5Context = nullptr;
    }
    // Whatever the configuration pages changed they have saved through the program's own writer; releasing
    // would let the profile library rewrite the file its own way.
    CloseProfileHandle();
    FreeStartupLibraries();
    g_instance = nullptr;
}

CTavroApp* CTavroApp::instance()
{
    return g_instance;
}

void CTavroApp::applyStoredKerberosLocations()
{
    ApplyStoredKerberosLocations(m_settings.store());
}

void CTavroApp::error(const QString& text, const QString& caption, const QString& detail)
{
    tavro::showMessage(tavro::MessageRequest{text, caption, tavro::MessageIcon::Error, tavro::MessageButtons::Ok,
                                             m_foreground, detail});
}

int CTavroApp::InitInstance()
{
    m_helpFilePath = tavro::programHelpDirectory() + QStringLiteral("/index.html");
    m_autoinit = 0;
    if (auto* gui = qobject_cast<QApplication*>(m_app.get()))
        m_foreground = gui->activeWindow();

    applyStoredKerberosLocations();
    if (!BindStartupLibraries(LibraryFiles::installed(), m_settings.logonSessionCache(), m_foreground))
        return 0;

    if (m_hasArgument) {
        const int result = runOption(m_firstArgument);
        if (result >= 0)
            return result;
    }

    if (!qobject_cast<QApplication*>(m_app.get())) {
        std::fprintf(stderr, "Tavro: there is no display to show the window on. The options -kinit, -renew, "
                             "-destroy and -import work without one.\n");
        return 0;
    }

    // One window per user: a second start hands over to the first and ends.
    if (tavro::SingleInstance::handOver() == tavro::SingleInstance::HandOver::Raised) {
        m_handedOver = true;
        return 0;
    }
    m_instance = std::make_unique<tavro::SingleInstance>();
    QString instanceError;
    if (!m_instance->listen(&instanceError)) {
        // Another start may have won the race between the hand-over and listening: hand over to that one.
        if (tavro::SingleInstance::handOver() == tavro::SingleInstance::HandOver::Raised) {
            m_handedOver = true;
            return 0;
        }
        // Still a working program; only a second start cannot find this one.
        std::fprintf(stderr, "Tavro: %s\n", qPrintable(instanceError));
    }

    m_mainWindow = std::make_unique<CMainFrame>(&m_settings);
    m_mainWindow->setView(new CTavroView(&m_settings));
    QObject::connect(m_instance.get(), &tavro::SingleInstance::raiseRequested, m_mainWindow.get(),
                     [frame = m_mainWindow.get()] { frame->restoreAndRaise(); });
    // Other programs' ticket requests; their dialogs open one at a time from the window's event loop. The view
    // owns the queue, so requests still waiting when it goes are dropped with it.
    auto* ticketRequests = new TicketRequestQueue(view());
    QObject::connect(m_instance.get(), &tavro::SingleInstance::ticketRequested, ticketRequests,
                     &TicketRequestQueue::enqueue);
    // Scripts and other programs reach the same window over the session bus, where there is one.
    TavroBusService::start(view(), ticketRequests);

    bool noTickets = false;
    {
        TicketLocker locker(ticketSnapshot.lock);
        RefreshTicketSnapshot();
        noTickets = ticketSnapshot.krb4.state == TICKETS_NONE && ticketSnapshot.krb5.state == TICKETS_NONE;
    }
    importAtStart(noTickets);

    // After the import decision, so that the background threads never race with it.
    if (m_autoinit == 1) {
        if (noTickets)
            StartAutoInitThread(view(), m_backgroundStop);
        StartNetworkWatchThread(view(), m_backgroundStop);
    }

    m_mainWindow->setWindowTitle(QStringLiteral("Tavro"));
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();

    // A missing configuration is made once the window is up, beside it: the Kerberos library's search for the
    // realm may wait for DNS. Without the setting there is nothing to do, and no worker for it.
    if (m_settings.dword(QStringLiteral("CreateMissingConfig")) != 0)
        WorkerThreads::start(view(), [](CTavroView*) { CreateMissingConfig(); });
    return 1;
}

CTavroView* CTavroApp::view() const
{
    return m_mainWindow ? m_mainWindow->view() : nullptr;
}

int CTavroApp::exec()
{
    const int result = m_app->exec();
    // The background threads first: the network watch ends only on the stop, and a ticket dialog they were about
    // to open stays closed. Workers may still wait for a dialog or a command on the window thread: they end while
    // the window is whole.
    m_backgroundStop->stop();
    WorkerThreads::finishAll();
    return result;
}

int CTavroApp::runOption(const QString& argument)
{
    const std::optional<Option> option = optionOf(argument);
    if (!option) {
        error(QLatin1String(kUsageText), QStringLiteral("Tavro Error"));
        return 0;
    }
    switch (*option) {
    case Option::GetTickets:
        m_commandLineDone = true;
        return getTicketsOperation();
    case Option::Import:
        m_commandLineDone = true;
        return importOperation();
    case Option::Destroy: {
        m_commandLineDone = true;
        HelperReasons reasons;
        if (pTavro_kdestroy() == 0)
            return 1;
        error(QStringLiteral("There was an error destroying tickets!"), QStringLiteral("Error"), reasons.text());
        return 0;
    }
    case Option::Renew: {
        m_commandLineDone = true;
        HelperReasons reasons;
        if (pTavro_renew() != 0)
            return 1;
        error(QStringLiteral("There was an error renewing tickets!"), QStringLiteral("Error"), reasons.text());
        return 0;
    }
    case Option::AutoInit:
        m_autoinit = 1;
        return -1;
    }
    return -1;
}

int CTavroApp::getTicketsOperation()
{
    KinitDialogInfo info{};
    {
        TicketLocker locker(ticketSnapshot.lock);
        RefreshTicketSnapshot();
        const char* principal = "";
        if (ticketSnapshot.krb5.state != TICKETS_NONE && ticketSnapshot.krb5.principal[0])
            principal = ticketSnapshot.krb5.principal;
        else if (ticketSnapshot.krb4.state != TICKETS_NONE && ticketSnapshot.krb4.principal[0])
            principal = ticketSnapshot.krb4.principal;
        SplitPrincipal(principal, info);
    }
    CompleteDialogRecord(info, KINIT_DIALOG_GET_TICKETS, "Initialize Ticket");

    // -1 is the dialog's failure result; it must not read as tickets obtained.
    CheckTicketLockFree("open a ticket dialog");
    const int result = pTavro_kinit_dlg_ex(m_foreground, &info);
    if (result != 0 && result != -1)
        return 1;
    error(QStringLiteral("There was an error getting tickets!"));
    return 0;
}

int CTavroApp::importOperation()
{
    HelperReasons reasons;
    if (!pTavro_importable()) {
        error(QStringLiteral("The Microsoft Logon Session does not support importing Ticket Getting Tickets!"),
              QStringLiteral("Error"), reasons.text());
        return 0;
    }
    if (pTavro_import())
        return 1;
    error(QStringLiteral("There was an error importing tickets from the Microsoft Logon Session!"),
          QStringLiteral("Error"), reasons.text());
    return 0;
}

void CTavroApp::importAtStart(bool& noTickets)
{
    // A try: whatever keeps it from importing is nobody's concern at start-up.
    HelperReasons ignored;
    const uint32_t mode = pTavro_get_default_mslsa_import();
    if (!noTickets || mode == 0 || !pTavro_importable())
        return;
    bool import = false;
    if (mode == 1)
        import = true;
    else if (mode == 2)
        import = logonSessionRealmIsDefault();
    if (import && pTavro_import()) {
        lsaImported = 1;
        if (CTavroView* view = this->view())
            view->postCommand(ID_UPDATE_DISPLAY);
        noTickets = false;
    }
}

bool CTavroApp::logonSessionRealmIsDefault()
{
    // The shared context is the snapshot's: the listing may set it up or use it meanwhile.
    TicketLocker locker(ticketSnapshot.lock);
    if (!hKrb5Lib || !krb5Context)
        return false;
    const QByteArray cacheName = QFile::encodeName(m_settings.logonSessionCache());
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    char* defaultRealm = nullptr;
    bool match = false;
    if (pkrb5_cc_resolve(krb5Context, cacheName.constData(), &cache) == 0 &&
        pkrb5_cc_get_principal(krb5Context, cache, &principal) == 0) {
        char realm[128] = {};
        const unsigned length = principal->realm.length;
        if (length < sizeof realm) {
            if (length)
                std::memcpy(realm, principal->realm.data, length);
            if (pkrb5_get_default_realm(krb5Context, &defaultRealm) == 0)
                match = std::strcmp(realm, defaultRealm) == 0;
        }
    }
    if (defaultRealm)
        pkrb5_free_default_realm(krb5Context, defaultRealm);
    if (principal)
        pkrb5_free_principal(krb5Context, principal);
    if (cache)
        pkrb5_cc_close(krb5Context, cache);
    return match;
}
