// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/CTavroView.h"

#include "app/ConfigLocations.h"
#include "app/HelperReasons.h"
#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "dialogs/CTavroAboutBox.h"
#include "dialogs/CTavroDebugWindow.h"
#include "krb4config/CKrb4Properties.h"
#include "krb5config/CKrb5Properties.h"
#include "krb5config/CKrbProperties.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/WindowThread.h"
#include "settings/CTavroProperties.h"
#include "settings/Settings.h"
#include "view/CMainFrame.h"
#include "view/CTavroTray.h"
#include "view/CommandIds.h"
#include "view/ExpiryMonitor.h"
#include "view/Images.h"
#include "view/TicketCommands.h"
#include "view/TimeBand.h"
#include "view/ViewGlobals.h"
#include "view/WorkerThreads.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

/// What a missing setting reads as, and the caption of the boxes the framework itself would raise.
const QString kFrameworkCaption = QStringLiteral("Tavro32");

/// KRB5_FCC_NOFILE: there is no credentials cache yet, which still means Kerberos 5 works.
constexpr int kNoCredentialsCache = static_cast<int>(0x96C73AC3u);

/// Rows as high as the images plus two pixels.
class ItemHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setHeight(int height) { m_height = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the height is replaced; the width still follows the item's own text and icon.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_height);
        return size;
    }

private:
    // The starting value is 32 + 2, the row height for large icons; ApplyIconSize replaces it with
    // 18 or 34.
    int m_height = 34;
};

// A null C string becomes a null QString, so the optional texts of a ticket entry can be passed
// without a check.
QString text8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

/// Ticket and protocol images of one protocol.
struct ProtocolImages
{
    // Index of the image for each ticket node of the protocol.
    int ticket;
    // Index of the image for the protocol's own node, from which principalImageFor derives the
    // root's image.
    int protocol;
};

// The tests run from worst to best and the first match wins. A record in state TICKETS_EXPIRING
// with band 1 gets the expired pair, because band 1 is tested first; band 3 gives the low pair
// whatever the state, unless that is TICKETS_EXPIRED; band 5 with no warning state and the library
// loaded gives the good pair.
ProtocolImages imagesFor(const TicketList* list, const TicketInfo& record, TimeBand band, bool available)
{
    if (!list || record.state == TICKETS_EXPIRED || band == 1)
        return {kImageTicketExpired, kImageStackExpired};
    if (record.state == TICKETS_EXPIRING || (band >= 2 && band <= 4))
        return {kImageTicketLow, kImageStackLow};
    if (available)
        return {kImageTicketGood, kImageStackGood};
    // Reached only with a list and no warning, but without the protocol's library.
    return {kImageTicketExpired, kImageStackNotAvailable};
}

// Expired and not available both end in the expired principal. kImagePrincipalNone never comes
// from here: RebuildTicketTree uses it when it has no list to show.
int principalImageFor(int protocolImage)
{
    switch (protocolImage) {
    case kImageStackGood:
        return kImagePrincipalGood;
    case kImageStackLow:
        return kImagePrincipalLow;
    default:
        return kImagePrincipalExpired;
    }
}

} // namespace

// The tray has no Qt parent because the unique_ptr owns it. The clock is kept as a callable giving
// seconds since the epoch, and RebuildTicketTree takes its "now" from it.
CTavroView::CTavroView(tavro::Settings* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_tray(std::make_unique<CTavroTray>()),
      m_clock([] { return static_cast<int64_t>(std::time(nullptr)); })
{
    setObjectName(QStringLiteral("ticketView"));
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("headingLabel"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("ticketTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);
    m_tree->setItemDelegate(new ItemHeightDelegate(m_tree));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_heading);
    layout->addWidget(m_tree, 1);

    // The second argument is what m_expandMemory keeps for the node: 2 for expanded, 1 for
    // collapsed. RebuildTicketTree expands a new node only when it finds 2.
    connect(m_tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { onTreeItemExpandedOrCollapsed(item, 2); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { onTreeItemExpandedOrCollapsed(item, 1); });
    // WindowHidden is read at the moment of the click, so one click handler serves for both
    // opening and closing.
    connect(m_tray.get(), &CTavroTray::leftClicked, this, [this] {
        if (WindowHidden.load())
            OnCommand(ID_TRAY_OPEN);
        else
            OnCommand(ID_TRAY_CLOSE);
    });
    m_tray->setMenuStateSource([this] { return trayMenuState(); });
    // The tray menu's commands run as from the main menu; opening and closing the window are the view's own.
    connect(m_tray.get(), &CTavroTray::commandChosen, this, [this](int id) {
        // Without an attached frame there is no main menu to go through, so OnCommand takes every
        // id.
        if (id == ID_TRAY_OPEN || id == ID_TRAY_CLOSE || !m_frame)
            OnCommand(id);
        else
            m_frame->runCommand(id);
    });

    if (m_settings) {
        // The debug window takes the settings by reference, so without settings there is none, and
        // ApplyDebugState has to check the pointer.
        m_debugWindow = std::make_unique<CTavroDebugWindow>(*m_settings, this);
        // The window's closing arrives as a posted message: it is destroyed once its own handler is over.
        connect(
            m_debugWindow.get(), &CTavroDebugWindow::closing, this, [this](int) { m_debugWindow->destroyWindow(); },
            Qt::QueuedConnection);
    }
    // Made after the widgets, tray and debug window it may reach through the view. Until this line
    // m_monitor is null, which event() allows for.
    m_monitor = std::make_unique<ExpiryMonitor>(ExpiryMonitor::viewHooks(*this));
    // The monitor's automatic renewal: the renewal command on a worker thread, with its fallbacks.
    SetAutoRenewalStarter([](CTavroView& view) {
        // The view is handed in as an argument, so the starter captures nothing.
        // Requester::Monitor tells this renewal from the one the user asks for in OnCommand.
        WorkerThreads::start(&view, [](CTavroView* target) { RenewOrReacquire(target, Requester::Monitor); });
    });
}

CTavroView::~CTavroView()
{
    // The workers work with this view, and one of them could still bring tickets after they were destroyed.
    WorkerThreads::finishAll();
    // The events of the view's own destruction find no monitor.
    m_monitor.reset();
    // Delete is final: the tray ignores every later picture or tip, so nothing can bring the icon
    // back during the rest of the shutdown. The image number is not used for this action.
    m_tray->SetTrayIcon(CTavroTray::Action::Delete, 0);
    DestroyTicketsAtExit(this);
}

void CTavroView::attachFrame(CMainFrame* frame)
{
    m_frame = frame;
    // A duration of -1 lets Qt work out from the length of the text how long a tool tip stays.
    if (frame && frame->toolBar())
        frame->toolBar()->setToolTipDuration(-1);
}

void CTavroView::error(const QString& text)
{
    tavro::showMessage(text, kFrameworkCaption, tavro::MessageIcon::Error, tavro::MessageButtons::Ok, window());
}

void CTavroView::setCommandChecked(int id, bool checked)
{
    // Does nothing without a frame, or when the frame has no action for the id, so callers need
    // not check either.
    if (QAction* action = m_frame ? m_frame->action(id) : nullptr)
        action->setChecked(checked);
}

void CTavroView::setCommandEnabled(int id, bool enabled)
{
    if (QAction* action = m_frame ? m_frame->action(id) : nullptr)
        action->setEnabled(enabled);
}

void CTavroView::sendCommand(int id)
{
    // Without a widget application there is no window thread to run the command on, and it is
    // dropped.
    if (!tavro::widgetApplication())
        return;
    // The view may be destroyed before the command's turn comes; the QPointer then reads null and
    // the command is skipped.
    QPointer<CTavroView> self(this);
    tavro::onWindowThread([self, id] {
        if (self)
            self->OnCommand(id);
    });
}

void CTavroView::postCommand(int id)
{
    // Queued even when called on the window thread, so the command runs only after the current
    // handler has returned. Qt discards the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

void CTavroView::OnCommand(int id)
{
    // The one place where menu, tray and internally sent commands meet. It runs on the window
    // thread; commands that may wait on the network go to a worker, while those that open a modal
    // sheet return only when it is closed. Unknown ids are ignored.
    switch (id) {
    case ID_GET_TICKETS:
        AcquireViaDialog(this);
        return;
    case ID_RENEW_TICKETS:
        // The renewal waits for the KDC, which may take long: never on the window thread.
        if (hKrb5Lib)
            WorkerThreads::start(this, [](CTavroView* view) { RenewOrReacquire(view, Requester::User); });
        return;
    case ID_IMPORT_TICKETS:
        ImportFromLogonSession(this);
        return;
    case ID_DESTROY_TICKETS:
        DestroyTickets(this);
        return;
    case ID_CHANGE_PASSWORD:
        ChangePassword(this);
        return;
    case ID_SYNCHRONIZE_TIME:
        // The time host may be slow to answer, or not answer at all.
        WorkerThreads::start(this, &SynchronizeTime);
        return;
    case ID_UPDATE_DISPLAY:
        RebuildTicketTree();
        return;
    case ID_LARGE_ICONS:
        ApplyIconSize(true);
        return;
    case ID_DEBUG_WINDOW:
        ApplyDebugState(true);
        return;
    case ID_UPPERCASE_REALM:
        toggleUpperCaseRealm();
        return;
    case ID_AUTO_RENEW:
        toggleAutoRenew();
        return;
    case ID_EXPIRATION_ALARM:
        toggleExpirationAlarm();
        return;
    case ID_DESTROY_ON_EXIT:
        toggleDestroyOnExit();
        return;
    case ID_HELP_CONTENTS:
        showHelp(HELP_CONTEXT_CONTENTS);
        return;
    case ID_ABOUT_KERBEROS:
        showHelp(HELP_CONTEXT_ABOUT_KERBEROS);
        return;
    case ID_WHY_USE_TAVRO:
        showHelp(HELP_CONTEXT_WHY_USE_TAVRO);
        return;
    case ID_TAVRO_PROPERTIES:
        openTavroProperties();
        return;
    case ID_KRB_PROPERTIES:
        openKrbProperties();
        return;
    case ID_APP_ABOUT: {
        // Modal over the main window, like the configuration sheets; each opening lists the modules afresh.
        CTavroAboutBox about(window());
        about.exec();
        return;
    }
    case ID_KRB4_PROPERTIES:
        openKrb4Properties();
        return;
    case ID_KRB5_PROPERTIES:
        openKrb5Properties();
        return;
    case ID_TRAY_OPEN:
        openFromTray();
        return;
    case ID_TRAY_CLOSE:
        closeToTray();
        return;
    default:
        return;
    }
}

void CTavroView::openKrbProperties()
{
    // Over the main window, so that it stays on top of it and the desktop keeps one entry for the program.
    CKrbProperties sheet(tr("Kerberos Properties"), window());
    sheet.exec();
}

void CTavroView::openTavroProperties()
{
    CTavroProperties dialog(window());
    dialog.exec();
    // A new logon-session cache changes what the import command can do.
    updateCommandStates();
}

void CTavroView::openKrb4Properties()
{
    // Like the Kerberos properties sheet, over the main window.
    CKrb4Properties sheet(window());
    sheet.exec();
}

void CTavroView::openKrb5Properties()
{
    if (!hKrb5Lib)
        return;
    // The sheet lives on the stack and the refresh after it is only queued, so the sheet is gone
    // before the tree is rebuilt.
    CKrb5Properties sheet(window());
    sheet.exec();
    // The ticket file may have changed: show the tickets of the cache now in use.
    postCommand(ID_UPDATE_DISPLAY);
}

// Works out afresh, from the loaded libraries and the ticket snapshot, which commands can be used.
// It takes the ticket lock, so it must not be called by a thread that already holds it.
void CTavroView::updateCommandStates()
{
    const bool someProtocol = hKrb4Lib || hKrb5Lib;
    bool someTickets = false;
    {
        // The block ends this lock before the library call and the second TicketLocker below;
        // waiting for a lock the thread still holds would never end.
        TicketLocker locker(ticketSnapshot.lock);
        someTickets = ticketSnapshot.krb4.state != TICKETS_NONE || ticketSnapshot.krb5.state != TICKETS_NONE;
    }
    if (m_frame) {
        // These three actions are used without a null check: an attached frame must have them. Qt
        // draws the part after the tab in the menu's shortcut column; it registers no key.
        m_frame->action(ID_GET_TICKETS)->setText(tr("&Get Ticket(s)\tCtrl+T"));
        m_frame->action(ID_RENEW_TICKETS)->setText(tr("&Renew Ticket(s)\tCtrl+R"));
        m_frame->action(ID_DESTROY_TICKETS)->setText(tr("&Destroy Ticket(s)\tCtrl+D"));
    }
    setCommandEnabled(ID_GET_TICKETS, someProtocol);
    setCommandEnabled(ID_RENEW_TICKETS, someTickets && someProtocol);
    // Destroying depends on tickets alone, while renewing also needs a loaded protocol library.
    setCommandEnabled(ID_DESTROY_TICKETS, someTickets);

    bool importable = false;
    if (hSecur32Lib && pTavro_importable) {
        // Why the logon session has nothing to import is no news at every look at the menu.
        HelperReasons ignored;
        importable = pTavro_importable() != 0;
    }
    if (importable && m_settings) {
        // Encoded as file names are, so that it can be compared byte for byte with the name the
        // Kerberos library returns.
        const QByteArray logonCache = QFile::encodeName(m_settings->logonSessionCache());
        TicketLocker locker(ticketSnapshot.lock);
        // The context is the snapshot's, which a worker's listing may be using; importing the logon session
        // into itself would do nothing.
        const char* current = krb5Context && pkrb5_cc_default_name ? pkrb5_cc_default_name(krb5Context) : nullptr;
        if (current && logonCache == current)
            importable = false;
    }
    setCommandEnabled(ID_IMPORT_TICKETS, importable);
    setCommandEnabled(ID_DEBUG_WINDOW, pset_krb_debug != nullptr);
    setCommandEnabled(ID_KRB_PROPERTIES, someProtocol);
    setCommandEnabled(ID_TAVRO_PROPERTIES, true);
    setCommandEnabled(ID_KRB4_PROPERTIES, hKrb4Lib != nullptr);
    setCommandEnabled(ID_KRB5_PROPERTIES, hKrb5Lib != nullptr);
}

// The constructor puts the item into the parent or the tree, which owns it from then on. The
// returned pointer is good only until the tree is next cleared.
QTreeWidgetItem* CTavroView::addNode(QTreeWidgetItem* parent, const QString& text, int image)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    // The image index is stored even when no icon can be set, so the node still tells which image
    // it stands for.
    item->setData(0, kImageRole, image);
    // An index outside the loaded images, as before the first successful load, leaves the node
    // without an icon.
    if (image >= 0 && image < m_images.size())
        item->setIcon(0, m_images[image]);
    return item;
}

// Lists the tickets of both protocols into the shared snapshot, works out their time bands, then
// throws the tree away and builds it anew. The ticket lock is held from the listing to the end, so
// nothing called from here may wait for it. When the lock is busy the old tree stays as it is.
void CTavroView::RebuildTicketTree()
{
    QTreeWidget* tree = findChild<QTreeWidget*>(QStringLiteral("ticketTree"));
    if (!tree) {
        error(tr("There is a problem finding the Ticket Tree!"));
        return;
    }
    tree->setIconSize(QSize(m_iconSize, m_iconSize));

    // A turn of the window thread waits only briefly; the next one will do.
    if (!ticketSnapshot.lock.tryAcquire(TicketLock::kPeriodicWait))
        return;
    // Releases the lock on every way out. It is declared only after tryAcquire has succeeded, so
    // the early return above never releases a lock it does not hold.
    struct Release
    {
        ~Release() { ticketSnapshot.lock.release(); }
    } release;

    TicketInfo& krb4 = ticketSnapshot.krb4;
    TicketInfo& krb5 = ticketSnapshot.krb5;
    // The library fills these lists and this function must free them. text8 copies each text into
    // a QString, so the nodes do not depend on the lists afterwards.
    TicketList* krb4List = nullptr;
    TicketList* krb5List = nullptr;
    pnot_an_API_TavroKRB4GetTickets(&krb4, &krb4List);
    const int krb5Result = pnot_an_API_TavroKRB5GetTickets(&krb5, &krb5List, &krb5Context);

    // The profile is opened only while there is no handle. Any other listing error leaves it
    // closed, and a later rebuild tries again.
    if ((krb5Result == 0 || krb5Result == kNoCredentialsCache) && hKrb5Lib && !profileHandle)
        OpenProfileHandle();

    const bool krb4Available = hKrb4Lib != nullptr;
    const bool krb5Available = hKrb5Lib != nullptr;
    // Read once, so that both protocols are measured against the same moment.
    const int64_t now = m_clock();
    UpdateTicketTime(krb4, now);
    // Both protocols read the one shared secondsLeft, so each band is computed straight after its
    // own record's time update; keep the two pairs apart and in this order.
    krb4TimeBand = ComputeTimeBand(krb4, secondsLeft.load());
    const ProtocolImages krb4Images = imagesFor(krb4List, krb4, krb4TimeBand.load(), krb4Available);
    UpdateTicketTime(krb5, now);
    krb5TimeBand = ComputeTimeBand(krb5, secondsLeft.load());
    const ProtocolImages krb5Images = imagesFor(krb5List, krb5, krb5TimeBand.load(), krb5Available);

    // Building the tree is no expanding or collapsing by the user.
    const QSignalBlocker blocker(tree);
    // This deletes every item, so m_rootNode, m_krb5Node and m_krb4Node are stale until they are
    // set again below.
    tree->clear();

    // Kerberos 5 comes first: Kerberos 4 gives the root its name and image only when there is no
    // Kerberos 5 list. With neither, the text stays empty and the image is that of no principal.
    QString rootText;
    int rootImage = kImagePrincipalNone;
    if (krb5Available && krb5List) {
        rootText = PrincipalOf(krb5);
        rootImage = principalImageFor(krb5Images.protocol);
    } else if (krb4Available && krb4List) {
        rootText = PrincipalOf(krb4);
        rootImage = principalImageFor(krb4Images.protocol);
    }
    m_rootNode = addNode(nullptr, rootText, rootImage);
    // The tray turns Modify into Add as long as its icon has not been shown, so the first rebuild
    // needs no special case. Setting the picture also empties the tip until the next SetTrayTip.
    m_tray->SetTrayIcon(CTavroTray::Action::Modify, rootImage);

    if (krb5Available) {
        m_krb5Node = addNode(m_rootNode, tr("Kerberos Five Tickets"), krb5Images.protocol);
    } else {
        m_krb5Node = addNode(m_rootNode, tr("Kerberos Five Tickets (Not Available)"), kImageStackNotAvailable);
        // Clears what the record may still say, so that the test for "no tickets" below counts
        // only protocols that are available.
        krb5.state = TICKETS_NONE;
    }
    for (const TicketList* entry = krb5List; entry; entry = entry->next) {
        // Each ticket is a child of the protocol node; its two details and its further items,
        // where present, become its own children.
        QTreeWidgetItem* ticket = addNode(m_krb5Node, text8(entry->text), krb5Images.ticket);
        if (entry->detail_a)
            addNode(ticket, text8(entry->detail_a), kImageDetailPadlock);
        if (entry->detail_b)
            addNode(ticket, text8(entry->detail_b), kImageDetailKey);
        if (entry->item_count > 0 && entry->items) {
            for (int32_t i = 0; i < entry->item_count; ++i)
                addNode(ticket, text8(entry->items[i]), kImageItem);
        }
    }
    pnot_an_API_TavroFreeTicketList(&krb5List);
    // New nodes start collapsed, so any remembered value other than 2 needs no action.
    if (m_expandMemory.krb5 == 2)
        m_krb5Node->setExpanded(true);

    if (krb4Available) {
        m_krb4Node = addNode(m_rootNode, tr("Kerberos Four Tickets"), krb4Images.protocol);
    } else {
        m_krb4Node = addNode(m_rootNode, tr("Kerberos Four Tickets (Not Available)"), kImageStackNotAvailable);
        krb4.state = TICKETS_NONE;
    }
    if (m_expandMemory.root == 2)
        m_rootNode->setExpanded(true);
    // Kerberos 4 entries show their text only, without child nodes.
    for (const TicketList* entry = krb4List; entry; entry = entry->next)
        addNode(m_krb4Node, text8(entry->text), krb4Images.ticket);
    pnot_an_API_TavroFreeTicketList(&krb4List);
    if (m_expandMemory.krb4 == 2)
        m_krb4Node->setExpanded(true);

    QString principal = PrincipalOf(krb5);
    if (principal.isEmpty())
        principal = PrincipalOf(krb4);
    if (krb4.state == TICKETS_NONE && krb5.state == TICKETS_NONE)
        principal = tr(" No Tickets ");

    // The action is set directly because updateCommandStates would wait for the ticket lock this
    // function is holding.
    QAction* destroy = m_frame ? m_frame->action(ID_DESTROY_TICKETS) : nullptr;
    if (krb4.state == TICKETS_NONE && krb5.state == TICKETS_NONE) {
        // The nodes just built are thrown away for a single root. The protocol pointers must
        // become null, or onTreeItemExpandedOrCollapsed would compare against deleted items.
        tree->clear();
        m_krb4Node = nullptr;
        m_krb5Node = nullptr;
        m_rootNode = addNode(nullptr, tr(" No Tickets/Tokens "), kImagePrincipalNone);
        if (destroy)
            destroy->setEnabled(false);
    } else {
        m_rootNode->setText(0, principal);
        if (destroy)
            destroy->setEnabled(true);
    }
    // Set only after a complete build. If the lock was busy it stays false, and the next show
    // event asks for a build again.
    m_built = true;
    // Queued, so whoever handles it runs after the ticket lock has been released and may take it.
    QMetaObject::invokeMethod(this, &CTavroView::ticketsListed, Qt::QueuedConnection);
}

void CTavroView::onTreeItemExpandedOrCollapsed(QTreeWidgetItem* item, int action)
{
    // The nodes are told apart by pointer; ticket nodes match none and are not remembered. A null
    // item is ruled out because the protocol pointers are null while there are no tickets.
    if (item && item == m_rootNode)
        m_expandMemory.root = action;
    else if (item && item == m_krb4Node)
        m_expandMemory.krb4 = action;
    else if (item && item == m_krb5Node)
        m_expandMemory.krb5 = action;
    requestTreeFit();
}

// With `toggle` the size is switched, as the menu command does; without it the current choice is
// applied again, after the settings were read or the palette changed. During the start-up phase
// nothing is written back and no rebuild is asked for.
void CTavroView::ApplyIconSize(bool toggle)
{
    if (toggle)
        m_largeIcons = !m_largeIcons;
    int size = 16;
    if (!m_settings) {
        error(tr("There is a problem finding Tavro application information!"));
    } else if (m_largeIcons) {
        setCommandChecked(ID_LARGE_ICONS, true);
        size = 32;
        if (!m_startupPhase)
            m_settings->setDword(QStringLiteral("LargeIcons"), 1);
    } else {
        setCommandChecked(ID_LARGE_ICONS, false);
        size = 16;
        if (!m_startupPhase)
            m_settings->setDword(QStringLiteral("LargeIcons"), 0);
    }
    m_iconSize = size;
    if (!LoadTreeImages(size, m_images)) {
        error(tr("Can't find one or more images in the Tavro Ticket Tree!"));
        return;
    }
    m_tree->setIconSize(QSize(size, size));
    static_cast<ItemHeightDelegate*>(m_tree->itemDelegate())->setHeight(size + 2);
    // The rows take their new height from the delegate when the model is laid out again.
    m_tree->doItemsLayout();
    // Nodes keep the icon they were given in addNode, so the new images appear in the tree only
    // after a rebuild.
    if (!m_startupPhase)
        sendCommand(ID_UPDATE_DISPLAY);
}

// With `toggle` the option is flipped first; activateView passes false to apply the stored one.
// Without the library's debug switch there is nothing to control.
void CTavroView::ApplyDebugState(bool toggle)
{
    if (!pset_krb_debug)
        return;
    if (!m_debugWindow) {
        error(tr("There is a problem with the Tavro Debug Window!"));
        return;
    }
    // The first variable that is set decides. With TEMP unset and TMP=/tmp the log is
    // /tmp/TvoDebug.log, and HOME is not looked at. With none set the path stays empty.
    m_debugLogPath.clear();
    for (const char* variable : {"TEMP", "TMP", "HOME"}) {
        if (qEnvironmentVariableIsSet(variable)) {
            m_debugLogPath = qEnvironmentVariable(variable) + QStringLiteral("/TvoDebug.log");
            break;
        }
    }
    // Unlinking removes whatever has the name, a symbolic link included, and never follows it.
    if (!m_debugLogPath.isEmpty())
        ::unlink(QFile::encodeName(m_debugLogPath).constData());
    if (toggle)
        m_debugOption = !m_debugOption;
    if (!m_settings) {
        error(tr("There is a problem finding Tavro application information!"));
    } else if (!m_debugOption) {
        setCommandChecked(ID_DEBUG_WINDOW, false);
        m_settings->setDword(QStringLiteral("DebugWindow"), 0);
        // Switching off closes the window and stops the library's debug output as well. The second
        // switch may be absent from the library, so it has its own check.
        m_debugWindow->destroyWindow();
        pset_krb_debug(0);
        if (pset_krb_ap_req_debug)
            pset_krb_ap_req_debug(0);
        return;
    } else {
        setCommandChecked(ID_DEBUG_WINDOW, true);
        m_settings->setDword(QStringLiteral("DebugWindow"), 1);
    }
    // A window that is already open is kept as it is.
    if (!m_debugWindow->hasWindow())
        m_debugWindow->open(m_debugLogPath);
}

// Brings the menu's check marks in line with the view's flags, once. The flag that ends further
// runs is set only after the frame and its menu were found, so an earlier activation without them
// is simply tried again. The icon, alarm, realm and exit flags come from onShownOrHidden.
void CTavroView::activateView()
{
    if (m_menuStateApplied)
        return;
    if (!m_frame)
        return;
    if (!m_frame->menuBar()) {
        error(tr("There is a problem finding the Tavro main menu!"));
        return;
    }
    setCommandChecked(ID_LARGE_ICONS, m_largeIcons);
    setCommandChecked(ID_DESTROY_ON_EXIT, m_destroyOnExit);
    setCommandChecked(ID_UPPERCASE_REALM, m_upperCaseRealm);
    setCommandChecked(ID_EXPIRATION_ALARM, m_lowTicketAlarm);
    BeepEnabled = m_lowTicketAlarm ? 1 : 0;
    setCommandChecked(ID_AUTO_RENEW, AutoRenewTickets.load() != 0);
    // Has to be read before ApplyDebugState(false) below, which acts on this value without
    // flipping it.
    m_debugOption = m_settings && m_settings->dword(QStringLiteral("DebugWindow")) != 0;
    setCommandChecked(ID_DEBUG_WINDOW, m_debugOption);
    m_menuStateApplied = true;
    if (!krbPropertiesOpen.load())
        sendCommand(ID_UPDATE_DISPLAY);
    ApplyDebugState(false);
}

// This choice is kept by the library and not in the settings; onShownOrHidden reads it back from
// there.
void CTavroView::toggleUpperCaseRealm()
{
    m_upperCaseRealm = !m_upperCaseRealm;
    if (pTavro_set_default_uppercaserealm)
        pTavro_set_default_uppercaserealm(m_upperCaseRealm ? 1 : 0);
    setCommandChecked(ID_UPPERCASE_REALM, m_upperCaseRealm);
}

// AutoRenewTickets is shared beyond this view, so the flag itself is the state, and the check mark
// and the setting are derived from it.
void CTavroView::toggleAutoRenew()
{
    AutoRenewTickets = AutoRenewTickets.load() ? 0 : 1;
    setCommandChecked(ID_AUTO_RENEW, AutoRenewTickets.load() != 0);
    if (m_settings)
        m_settings->setDword(QStringLiteral("AutoRenewTickets"), AutoRenewTickets.load() ? 1 : 0);
    RenewInProgress = 0;
}

// The new value has to reach the settings: onShownOrHidden reads them again at each show or hide
// and would otherwise bring the old value back.
void CTavroView::toggleExpirationAlarm()
{
    m_lowTicketAlarm = !m_lowTicketAlarm;
    setCommandChecked(ID_EXPIRATION_ALARM, m_lowTicketAlarm);
    if (m_settings)
        m_settings->setDword(QStringLiteral("LowTicketAlarm"), m_lowTicketAlarm ? 1 : 0);
}

void CTavroView::toggleDestroyOnExit()
{
    m_destroyOnExit = !m_destroyOnExit;
    setCommandChecked(ID_DESTROY_ON_EXIT, m_destroyOnExit);
    tavro::showMessage(m_destroyOnExit ? tr("All tickets/tokens will be destroyed upon exiting Tavro!!!")
                                       : tr("Tickets will be not be destroyed upon exiting Tavro!!!"),
                       kFrameworkCaption, tavro::MessageIcon::Warning, tavro::MessageButtons::Ok, window());
    if (m_settings)
        m_settings->setDword(QStringLiteral("DestroyTicketsOnExit"), m_destroyOnExit ? 1 : 0);
}

void CTavroView::showHelp(int context)
{
    tavro::HelpViewer::showContext(context);
}

void CTavroView::openFromTray()
{
    if (!WindowHidden.load() || !m_frame)
        return;
    m_frame->ShowInTaskbar(true);
    // Also undoes the minimised state that closeToTray left on the window.
    m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
}

void CTavroView::closeToTray()
{
    if (WindowHidden.load() || !m_frame)
        return;
    m_frame->hide();
    // The state is set on a window already hidden, so no minimising is seen on the screen. The OR
    // keeps the other state flags.
    m_frame->setWindowState(m_frame->windowState() | Qt::WindowMinimized);
}

// Called by the tray whenever its menu needs current states. An empty result means that none can
// be given now, as when the call arrives on the thread that is rebuilding the tree.
std::optional<CTavroTray::MenuState> CTavroView::trayMenuState() const
{
    // The holder's own wait would never end.
    if (ticketSnapshot.lock.heldByCurrentThread())
        return std::nullopt;
    CTavroTray::MenuState state;
    state.windowHidden = WindowHidden.load() != 0;
    {
        TicketLocker locker(ticketSnapshot.lock);
        const bool someTickets = ticketSnapshot.krb4.state != TICKETS_NONE || ticketSnapshot.krb5.state != TICKETS_NONE;
        state.renewEnabled = someTickets && (hKrb4Lib || hKrb5Lib);
        state.importEnabled = hSecur32Lib && pTavro_importable && pTavro_importable();
        state.destroyEnabled = someTickets;
    }
    state.autoRenew = AutoRenewTickets.load() != 0;
    state.expirationAlarm = m_lowTicketAlarm;
    return state;
}

bool CTavroView::trayIconShown() const
{
    return m_tray->shown();
}

// Joins many requests into one: expanding three nodes within one handler queues a single fit. If
// FitTree has run by another way before the timer fires, LayoutPending is 0 and the timer does
// nothing.
void CTavroView::requestTreeFit()
{
    LayoutPending = 1;
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the fit, so that a request made during it queues a new one.
        m_fitQueued = false;
        if (LayoutPending.load())
            FitTree();
    });
}

// From here on ApplyIconSize saves the icon size and asks for rebuilds, and palette changes redraw
// the images.
void CTavroView::FitTree()
{
    // The layout keeps the tree under the heading; what is left is to leave the start-up phase and repaint.
    m_startupPhase = false;
    update();
    LayoutPending = 0;
}

void CTavroView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onShownOrHidden();
    // The first build, should the window not be activated (some desktops do not hand focus to a new window).
    if (!m_built)
        postCommand(ID_UPDATE_DISPLAY);
}

void CTavroView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onShownOrHidden();
}

// Reads the options from the settings again at each show and each hide, overwriting the view's
// flags. The icon size is applied last because it uses the m_largeIcons just read.
void CTavroView::onShownOrHidden()
{
    if (!m_settings) {
        error(tr("There is a problem finding Tavro application information!"));
    } else {
        m_largeIcons = m_settings->dword(QStringLiteral("LargeIcons")) != 0;
        m_destroyOnExit = m_settings->dword(QStringLiteral("DestroyTicketsOnExit")) != 0;
        m_lowTicketAlarm = m_settings->dword(QStringLiteral("LowTicketAlarm")) != 0;
        AutoRenewTickets = m_settings->dword(QStringLiteral("AutoRenewTickets")) != 0 ? 1 : 0;
        // Reads as off when the library does not offer the function.
        m_upperCaseRealm = pTavro_get_default_uppercaserealm && pTavro_get_default_uppercaserealm() != 0;
        ApplyIconSize(false);
    }
    // Starting it again replaces the running timer, so there is one tick a second at most. It is
    // started on hiding too, so the expiry checks go on while the window is in the tray.
    m_timer.start(1000, this);
    if (!hKrb4Lib && !hKrb5Lib) {
        // Shown once the show or hide is over, not from inside it.
        QTimer::singleShot(0, this, [this] {
            tavro::showMessage(tr("Neither Kerberos Four, Kerberos Five nor AFS is loaded!!!\r\nYou will not be able "
                                  "to retrieve tickets and/or tokens."),
                               kFrameworkCaption, tavro::MessageIcon::Warning, tavro::MessageButtons::Ok, window());
        });
    }
    m_heading->setText(tr("Your Kerberos Tickets (Issued/Expires/[Renew]/Principal)"));
}

void CTavroView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop's colours changed: the images are drawn again on the new window colour.
    if (event->type() == QEvent::PaletteChange && !m_startupPhase)
        ApplyIconSize(false);
}

// Handling an event can destroy the view, so the QPointer is checked before any member is touched.
// m_monitor is null early in construction and late in destruction.
bool CTavroView::event(QEvent* event)
{
    QPointer<CTavroView> alive(this);
    const bool handled = QWidget::event(event);
    // Every event of the view, its timer's among them, passes the monitor's rebuild, menu and layout checks.
    if (alive && m_monitor)
        m_monitor->AfterMessage();
    return handled;
}

void CTavroView::timerEvent(QTimerEvent* event)
{
    // Timers other than the view's own one-second timer belong to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // event() calls AfterMessage once this returns, so what the tick has flagged is looked at in
    // the same turn.
    m_monitor->ExpiryTick();
}
