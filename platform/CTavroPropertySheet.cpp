// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/CTavroPropertySheet.h"

#include "platform/CTavroPropertyPage.h"

#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

// Builds the dialog around a tab widget and a button box and passes the user's decisions on to the
// pages. OK and Apply both go through applyPages(), and OK closes the sheet only when that returns
// true. Each page's modifiedChanged signal leads to updateApplyButton(), so the state of Apply
// follows the pages' own flags. Pages that were never created are passed over both when applying
// and when cancelling.
CTavroPropertySheet::CTavroPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    // Modal for the window it belongs to, not for the whole program: the help window it opens stays usable.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setObjectName(QStringLiteral("propertySheet"));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pageTabWidget"));
    // Every page's tab in sight: the sheet grows to hold them rather than hiding some behind scroll arrows.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
    // The button accessors look the buttons up in m_buttons, so the box must exist before this
    // line.
    okButton()->setObjectName(QStringLiteral("okButton"));
    cancelButton()->setObjectName(QStringLiteral("cancelButton"));
    applyButton()->setObjectName(QStringLiteral("applyButton"));
    helpButton()->setObjectName(QStringLiteral("helpButton"));
    okButton()->setText(tr("OK"));
    cancelButton()->setText(tr("Cancel"));
    applyButton()->setText(tr("&Apply"));
    helpButton()->setText(tr("Help"));
    applyButton()->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CTavroPropertySheet::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CTavroPropertySheet::reject);
    // Apply has a role of its own, for which the box emits neither accepted nor rejected, so its
    // click is connected directly.
    connect(applyButton(), &QPushButton::clicked, this, [this] { applyPages(); });
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [this] { onHelp(); });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { onHelp(); });
}

CTavroPropertySheet::~CTavroPropertySheet() = default;

void CTavroPropertySheet::addPage(CTavroPropertyPage* page)
{
    page->m_sheet = this;
    m_pages.append(page);
    m_tabs->addTab(page, page->caption());
    connect(page, &CTavroPropertyPage::modifiedChanged, this, &CTavroPropertySheet::updateApplyButton);
}

CTavroPropertyPage* CTavroPropertySheet::activePage() const
{
    // Null while the sheet has no pages, as the tab widget then has no current widget.
    return qobject_cast<CTavroPropertyPage*>(m_tabs->currentWidget());
}

void CTavroPropertySheet::setActivePage(CTavroPropertyPage* page)
{
    m_tabs->setCurrentWidget(page);
}

QPushButton* CTavroPropertySheet::okButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton* CTavroPropertySheet::cancelButton() const
{
    return m_buttons->button(QDialogButtonBox::Cancel);
}

QPushButton* CTavroPropertySheet::applyButton() const
{
    return m_buttons->button(QDialogButtonBox::Apply);
}

QPushButton* CTavroPropertySheet::helpButton() const
{
    return m_buttons->button(QDialogButtonBox::Help);
}

bool CTavroPropertySheet::applyPages()
{
    for (CTavroPropertyPage* page : std::as_const(m_pages)) {
        if (!page->isCreated())
            continue;
        // The first refusal ends the run. If the second of three pages refuses, the first stays
        // applied and unmodified, and the third is not asked.
        if (!page->onApply()) {
            setActivePage(page);
            return false;
        }
        // This emits modifiedChanged if the flag was set, so Apply goes grey once the last changed
        // page has been applied.
        page->setModified(false);
    }
    return true;
}

void CTavroPropertySheet::accept()
{
    if (applyPages())
        QDialog::accept();
}

void CTavroPropertySheet::reject()
{
    // A page gets onCancel() even if an earlier Apply already took its changes.
    for (CTavroPropertyPage* page : std::as_const(m_pages)) {
        if (page->isCreated())
            page->onCancel();
    }
    QDialog::reject();
}

void CTavroPropertySheet::showEvent(QShowEvent* event)
{
    // The first page is created before the sheet is laid out, like every page the user turns to later.
    if (CTavroPropertyPage* page = activePage())
        page->create();
    // The page's own showEvent() calls create() again, which then returns at once.
    QDialog::showEvent(event);
}

void CTavroPropertySheet::updateApplyButton()
{
    bool modified = false;
    // The signal tells of one page only, so all are asked: one page losing its changes must not
    // disable Apply while another still has some.
    for (CTavroPropertyPage* page : std::as_const(m_pages))
        modified = modified || page->isModified();
    applyButton()->setEnabled(modified);
}
