// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class CTavroPropertySheet;

/**
 * One page of a CTavroPropertySheet. The sheet creates a page when it is first shown (onInitDialog), runs
 * onApply() of every created page when the user presses OK or Apply, and onCancel() when the sheet is
 * cancelled. A page that has changes calls setModified(), which enables the sheet's Apply button.
 *
 * onFirstMessage() runs once, from the event loop, as soon as the page is on screen: the place for what a page
 * found while it was set up (a warning, a refill that needs the page's own state).
 */
class CTavroPropertyPage : public QWidget
{
    Q_OBJECT

public:
    explicit CTavroPropertyPage(const QString& caption, QWidget* parent = nullptr);
    ~CTavroPropertyPage() override;

    const QString& caption() const { return m_caption; }

    /// Tells the sheet that the page has (or no longer has) changes to apply.
    void setModified(bool modified = true);
    bool isModified() const { return m_modified; }
    /// True once onInitDialog() has run: only created pages take part in Apply and Cancel.
    bool isCreated() const { return m_created; }

    /// True once onFirstMessage() has run: the page is on screen and started.
    bool hasStarted() const { return m_started; }

    /// The sheet the page is in, null before it is added.
    CTavroPropertySheet* sheet() const { return m_sheet; }

    /// Creates the page (runs onInitDialog) unless it was created already. The sheet calls it before showing
    /// the page; tests may call it to set up a page without a sheet.
    void create();

    /// Applies the page's changes. False keeps the sheet open on this page.
    virtual bool onApply() { return true; }
    /// The sheet is cancelled.
    virtual void onCancel() {}

Q_SIGNALS:
    void modifiedChanged(bool modified);

protected:
    virtual void onInitDialog() {}
    virtual void onFirstMessage() {}
    /// Every time the page is shown or hidden.
    virtual void onShowWindow(bool shown) { Q_UNUSED(shown); }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class CTavroPropertySheet;

    QString m_caption;
    CTavroPropertySheet* m_sheet = nullptr;
    bool m_modified = false;
    bool m_created = false;
    bool m_firstMessagePending = true;
    bool m_started = false;
};
