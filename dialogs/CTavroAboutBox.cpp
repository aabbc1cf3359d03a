// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CTavroAboutBox.h"

#include "dialogs/CTavroFileProperties.h"
#include "dialogs/ModuleInventory.h"
#include "dialogs/ProgramVersion.h"
#include "platform/ListBoxes.h"
#include "platform/MessageBox.h"
#include "ui_CTavroAboutBox.h"

#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>

namespace {

/// The longest version line the box shows.
constexpr qsizetype kVersionLineLength = 99;

} // namespace

// The order matters: setupUi creates the widgets that everything after it uses, and the first view
// is listed at the end, so the box is already filled when it is shown.
CTavroAboutBox::CTavroAboutBox(QWidget* parent, LibraryFiles tried)
    : QDialog(parent), m_ui(std::make_unique<Ui::CTavroAboutBox>()), m_tried(std::move(tried))
{
    m_ui->setupUi(this);
    const QIcon icon(QStringLiteral(":/icons/tavro.svg"));
    m_ui->programIconLabel->setPixmap(icon.pixmap(48, 48));
    m_ui->versionEdit->setText(versionLine());
    m_ui->legalNoticeEdit->setText(QString::fromUtf8(tavro::kProgramLegalNotice));
    // The two lines are read, not edited: they look like the dialog's text and show from their start.
    for (QLineEdit* line : {m_ui->versionEdit, m_ui->legalNoticeEdit}) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        line->setPalette(palette);
        line->setCursorPosition(0);
    }

    tavro::keepSelectionOnEmptyClick(m_ui->moduleList);
    // Focus events of the list arrive in eventFilter this way, without a list class of its own.
    m_ui->moduleList->installEventFilter(this);

    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->propertiesButton, &QPushButton::clicked, this, &CTavroAboutBox::showProperties);
    connect(m_ui->moduleList, &QListWidget::itemDoubleClicked, this, &CTavroAboutBox::showProperties);
    // A click on the checked view lists it afresh.
    connect(m_ui->tavroModulesRadioButton, &QRadioButton::clicked, this, [this] { listModules(true); });
    connect(m_ui->allModulesRadioButton, &QRadioButton::clicked, this, [this] { listModules(false); });
    connect(m_ui->missingModulesRadioButton, &QRadioButton::clicked, this, &CTavroAboutBox::listMissingLibraries);

    const tavro::ModuleService service = tavro::availableModuleService();
    // Only noted here; showEvent reports it once the box is on screen.
    m_errorPending = service == tavro::ModuleService::None;
    // setChecked does not emit clicked, so the first view has to be listed by hand.
    m_ui->tavroModulesRadioButton->setChecked(true);
    listModules(true);
    // Without a service listModules returns early, and this call still sets the count to 0 and
    // turns Properties off. It has to come before the service check below, because it turns the
    // button on for a filled list.
    updateCount();
    // Where only the tool-help service lists the modules, the box opens with Properties off; another view,
    // or the focus on the list, turns it on.
    if (service != tavro::ModuleService::ProcessStatus)
        m_ui->propertiesButton->setEnabled(false);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
CTavroAboutBox::~CTavroAboutBox() = default;

QString CTavroAboutBox::versionLine()
{
    // The untranslated prefix takes 14 characters, which leaves 85 for the version before the cut.
    return tr("Tavro Version %1").arg(QString::fromUtf8(tavro::kProgramVersion)).left(kVersionLineLength);
}

void CTavroAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored; m_shown stops later shows by the program.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // The zero timer waits for the event loop, so showEvent returns before the message opens. With
    // this box as context, the call is dropped if the box is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_errorPending)
            return;
        m_errorPending = false;
        tavro::showMessage(tr("OnInitDialog::We can't find file\"PSAPI.DLL\" or \"KERNEL32.DLL\"!!!\n"
                              "About Box will not work properly."),
                           tr("Error"), tavro::MessageIcon::Error, tavro::MessageButtons::Ok, nullptr);
    });
}

bool CTavroAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // An empty list leaves the button as it is. The event is only watched and still goes on to the
    // list.
    if (watched == m_ui->moduleList && event->type() == QEvent::FocusIn && m_ui->moduleList->count() > 0)
        m_ui->propertiesButton->setEnabled(true);
    return QDialog::eventFilter(watched, event);
}

void CTavroAboutBox::listModules(bool ownOnly)
{
    const tavro::ModuleService service = tavro::availableModuleService();
    // Without a service there is nothing to list: the list keeps what it holds.
    if (service == tavro::ModuleService::None)
        return;
    fillList(tavro::loadedModulePaths(service, ownOnly));
    updateCount();
}

// Works from m_tried and needs no module service, so this view can be listed even where
// listModules does nothing.
void CTavroAboutBox::listMissingLibraries()
{
    fillList(tavro::missingLibraries(m_tried));
    updateCount();
}

void CTavroAboutBox::fillList(const QStringList& entries)
{
    QListWidget* list = m_ui->moduleList;
    list->clear();
    // Each row is worked out against the entries inserted so far, so the incoming order does not
    // matter and duplicates stay.
    for (const QString& entry : entries)
        list->insertItem(tavro::sortedRow(list, entry), entry);
}

// Call it after each refill, since clearing the list drops the current row. Three entries give
// "3", the first row current and Properties on; none gives "0" and Properties off.
void CTavroAboutBox::updateCount()
{
    QListWidget* list = m_ui->moduleList;
    m_ui->moduleCountLabel->setText(QString::number(list->count()));
    if (list->count() > 0)
        list->setCurrentRow(0);
    m_ui->propertiesButton->setEnabled(list->count() > 0);
}

void CTavroAboutBox::showProperties()
{
    const QListWidgetItem* selected = m_ui->moduleList->currentItem();
    // In Qt the current item can be deselected, so both are checked; otherwise the file name stays
    // empty. A double-click also ends here, and its item argument is ignored in favour of the
    // current one.
    const QString file = selected && selected->isSelected() ? selected->text() : QString();
    CTavroFileProperties properties(file, this);
    if (!properties.hasFile()) {
        tavro::showMessage(tr("Can't find selected file or Properties dialog"), tr("Error"), tavro::MessageIcon::Error,
                           tavro::MessageButtons::Ok, this);
        return;
    }
    properties.exec();
}
