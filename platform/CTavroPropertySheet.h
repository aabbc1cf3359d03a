// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QList>

class CTavroPropertyPage;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;

/**
 * A modal property sheet: a tab per page, and OK, Cancel, Apply and Help.
 *
 * A page is created when it is first shown. OK and Apply run onApply() of every created page in page order; a
 * page that refuses is brought to the front and the sheet stays open (OK closes it only when every page
 * accepted). Cancel, Escape and the close box run onCancel() of every created page and close the sheet. Apply
 * is enabled while a page has changes.
 */
class CTavroPropertySheet : public QDialog
{
    Q_OBJECT

public:
    explicit CTavroPropertySheet(const QString& caption, QWidget* parent = nullptr);
    ~CTavroPropertySheet() override;

    /// Adds a page; the sheet takes ownership.
    void addPage(CTavroPropertyPage* page);
    QList<CTavroPropertyPage*> pages() const { return m_pages; }
    CTavroPropertyPage* activePage() const;
    void setActivePage(CTavroPropertyPage* page);

    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    QPushButton* applyButton() const;
    QPushButton* helpButton() const;
    QTabWidget* tabWidget() const { return m_tabs; }

    /// What OK and Apply do: true when every created page accepted.
    bool applyPages();

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    /// The Help button and F1.
    virtual void onHelp() {}
    void showEvent(QShowEvent* event) override;

private:
    void updateApplyButton();

    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QList<CTavroPropertyPage*> m_pages;
};
