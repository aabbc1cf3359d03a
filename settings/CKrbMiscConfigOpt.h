// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLineEdit;

namespace Ui {
class CKrbMiscConfigOpt;
}

/// One lifetime of the ticket lifetime page: the texts of its day, hour and minute fields, and the value in
/// minutes last read from or written to the helper library.
struct LifetimeFieldTexts
{
    QString days;
    QString hours;
    QString minutes;
    uint32_t stored = 0;
};

/// The six lifetimes of the ticket lifetime page, in the order of CKrbMiscConfigOpt::Lifetime. They live for
/// the whole run, are used on the window thread only, and are zeroed whenever a page is constructed.
extern std::array<LifetimeFieldTexts, 6> lifetimeFieldTexts;

/**
 * The page "Ticket Lifetime and Other Initialization Options" of the Kerberos properties sheet: the defaults
 * with which the helper library asks for tickets (the default ticket and renewable lifetimes, the ranges they
 * must fall in, and two switches), shown as days, hours and minutes. Everything lives in the helper library;
 * the page reads it when it opens, keeps it consistent and stores it on Apply.
 *
 * A triple is normalised (0 d 30 h 90 m becomes 1 d 7 h 30 m) when one of its fields loses the focus. Each
 * time the page is shown or hidden it reads the default lifetime from the library again while Kerberos 5 is
 * available, so an unapplied edit of that one lifetime does not survive turning to another page; the other
 * fields keep their edits. A default lifetime of 0 is explained once, when the page is first on screen.
 *
 * The renewable lifetimes can be edited only while Kerberos 5 is available (hKrb5Lib), the Kerberos 4 switch
 * only while Kerberos 4 is (hKrb4Lib). While the environment sets LIFETIME, Apply stores the ranges and the
 * default renewable lifetime but refuses to store the default lifetime and the switches.
 */
class CKrbMiscConfigOpt : public CTavroPropertyPage
{
    Q_OBJECT

public:
    /// The six lifetimes, each a day/hour/minute triple of fields.
    enum Lifetime {
        DefaultLifetime,
        DefaultRenewTill,
        MinimumLifetime,
        MaximumLifetime,
        MinimumRenewTill,
        MaximumRenewTill,
    };
    static constexpr int kLifetimeCount = 6;

    /// Zeroes lifetimeFieldTexts; the page reads the library when it is created.
    explicit CKrbMiscConfigOpt(QWidget* parent = nullptr);
    ~CKrbMiscConfigOpt() override;

    /// Minutes from the texts of a triple: (days × 24 + hours) × 60 + minutes in unsigned 32-bit arithmetic,
    /// each text read for its leading digits (none count as 0).
    static uint32_t minutesFromTexts(const QString& days, const QString& hours, const QString& minutes);
    /// The texts of a triple for a number of minutes (days, hours below 24, minutes below 60), with those minutes
    /// as its stored value.
    static LifetimeFieldTexts textsFromMinutes(uint32_t minutes);

    /// Checks the lifetimes and stores them in the helper library; false, after saying why, keeps the sheet open.
    bool onApply() override;

protected:
    void onInitDialog() override;
    void onShowWindow(bool shown) override;
    void onFirstMessage() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uint32_t fieldMinutes(int lifetime) const;
    void putTextsIntoFields();
    void normalise(int lifetime);
    void showTavroMessage(const QString& text);
    static QString zeroLifetimeNotice();

    std::unique_ptr<Ui::CKrbMiscConfigOpt> m_ui;
    /// The days, hours and minutes fields of each lifetime.
    std::array<std::array<QLineEdit*, 3>, kLifetimeCount> m_fields{};
    bool m_zeroLifetimeNoticePending = false;
    bool m_initialUseKrb4 = false;
    bool m_currentUseKrb4 = false;
    bool m_initialPreserveKinitSettings = false;
    bool m_currentPreserveKinitSettings = false;
    /// Set while a triple's fields are rewritten, so that their rewriting does not normalise them again.
    std::array<bool, kLifetimeCount> m_normalising{};
};
