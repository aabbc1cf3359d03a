// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/CKrbMiscConfigOpt.h"

#include "ui_CKrbMiscConfigOpt.h"

#include "app/LibraryBinding.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

// Lets the user edit six lifetimes and two switches that the helper library holds. Each lifetime
// exists in three places: the library, an entry of this array (the texts plus the minutes the
// library last had), and three line edits. onInitDialog reads the library into the array and fills
// the fields, every edit flows back into the array's texts, and onApply computes minutes from the
// fields, compares them with the stored ones, checks the ranges and calls the setters. The order
// of CKrbMiscConfigOpt::Lifetime indexes the array, the table of library slots and m_fields alike.
std::array<LifetimeFieldTexts, 6> lifetimeFieldTexts;

namespace {

using Getter = uint32_t (*)(void);
using Setter = int (*)(uint32_t);

/// The helper library's slots of one lifetime; read at the time of the call, as the binding may change them.
struct LibraryValue
{
    Getter* get;
    Setter* set;
};

// Rows are picked by a Lifetime value, so their order must follow that enum; two swapped rows
// would still compile but read and store one lifetime as another.
const std::array<LibraryValue, CKrbMiscConfigOpt::kLifetimeCount> kLibraryValues = {{
    {&pTavro_get_default_lifetime, &pTavro_set_default_lifetime},
    {&pTavro_get_default_renew_till, &pTavro_set_default_renew_till},
    {&pTavro_get_default_life_min, &pTavro_set_default_life_min},
    {&pTavro_get_default_life_max, &pTavro_set_default_life_max},
    {&pTavro_get_default_renew_min, &pTavro_set_default_renew_min},
    {&pTavro_get_default_renew_max, &pTavro_set_default_renew_max},
}};

uint32_t readDefault(Getter get)
{
    // An unbound slot reads as 0, which the page cannot tell from a stored 0; for the default
    // lifetime it brings up the zero notice too.
    return get ? get() : 0;
}

/// The helper library answers 0 when it has stored the value.
bool storeDefault(Setter set, uint32_t value)
{
    // Unlike reading, storing through an unbound slot counts as a failure, so onApply reports it
    // instead of losing the value silently.
    return set && set(value) == 0;
}

/// The leading decimal digits of a text; a number too long for 32 bits counts as the largest one.
uint32_t leadingNumber(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c < u'0' || c > u'9')
            break;
        // Capping after every digit keeps value at 4294967295 or less, so the next multiplication
        // by ten cannot overflow 64 bits. "4294967296" gives 4294967295, "12ab" gives 12 and an
        // empty text gives 0.
        value = std::min<uint64_t>(value * 10 + (c - u'0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// Returns a reference so that callers can both read and replace the text. Part 0 is days, 1 is
// hours, and any other number falls to minutes, matching the order of the fields in m_fields.
QString& partText(LifetimeFieldTexts& texts, int part)
{
    return part == 0 ? texts.days : part == 1 ? texts.hours : texts.minutes;
}

bool kerberos5Available()
{
    return hKrb5Lib != nullptr;
}

} // namespace

CKrbMiscConfigOpt::CKrbMiscConfigOpt(QWidget* parent)
    : CTavroPropertyPage(tr("Ticket Lifetime and Other Initialization Options"), parent),
      m_ui(std::make_unique<Ui::CKrbMiscConfigOpt>())
{
    // The array outlives the page, so the texts of an earlier page are cleared here. Until
    // onInitDialog has run, the stored minutes are 0 rather than the library's values.
    lifetimeFieldTexts.fill(LifetimeFieldTexts{});
    m_ui->setupUi(this);
    m_fields = {{
        {m_ui->defaultLifetimeDaysEdit, m_ui->defaultLifetimeHoursEdit, m_ui->defaultLifetimeMinutesEdit},
        {m_ui->defaultRenewTillDaysEdit, m_ui->defaultRenewTillHoursEdit, m_ui->defaultRenewTillMinutesEdit},
        {m_ui->minimumLifetimeDaysEdit, m_ui->minimumLifetimeHoursEdit, m_ui->minimumLifetimeMinutesEdit},
        {m_ui->maximumLifetimeDaysEdit, m_ui->maximumLifetimeHoursEdit, m_ui->maximumLifetimeMinutesEdit},
        {m_ui->minimumRenewTillDaysEdit, m_ui->minimumRenewTillHoursEdit, m_ui->minimumRenewTillMinutesEdit},
        {m_ui->maximumRenewTillDaysEdit, m_ui->maximumRenewTillHoursEdit, m_ui->maximumRenewTillMinutesEdit},
    }};

    // The pattern accepts an empty text, which later counts as 0. A validator restrains typing but
    // not setText, so leadingNumber still has to cope with any text.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int lifetime = 0; lifetime < kLifetimeCount; ++lifetime) {
        for (int part = 0; part < 3; ++part) {
            QLineEdit* field = m_fields[lifetime][part];
            field->setValidator(digits);
            field->installEventFilter(this);
            // The kept texts follow every edit, so that showing the page again puts back what the user typed.
            connect(field, &QLineEdit::textChanged, this,
                    [lifetime, part](const QString& text) { partText(lifetimeFieldTexts[lifetime], part) = text; });
        }
    }

    // clicked is emitted for the user's action and not for setChecked, so filling in the boxes in
    // onInitDialog does not mark the page as modified.
    connect(m_ui->useKrb4CheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_currentUseKrb4 = checked;
        setModified();
    });
    connect(m_ui->preserveKinitSettingsCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_currentPreserveKinitSettings = checked;
        setModified();
    });
}

CKrbMiscConfigOpt::~CKrbMiscConfigOpt() = default;

uint32_t CKrbMiscConfigOpt::minutesFromTexts(const QString& days, const QString& hours, const QString& minutes)
{
    // Unsigned 32-bit throughout: a sum too large wraps, and the normalised fields then show what it became.
    const uint32_t d = leadingNumber(days);
    const uint32_t h = leadingNumber(hours);
    const uint32_t n = leadingNumber(minutes);
    // The wrap starts at 2982617 days: times 1440 that is 4294968480, which leaves 1184 minutes,
    // shown as 0 d 19 h 44 m once normalised.
    return (d * 24u + h) * 60u + n;
}

LifetimeFieldTexts CKrbMiscConfigOpt::textsFromMinutes(uint32_t minutes)
{
    LifetimeFieldTexts texts;
    // For 1890 minutes: 1890 / 1440 is 1 day, the remaining 450 minutes hold 7 full hours, and
    // 1890 % 60 leaves 30 minutes.
    texts.days = QString::number(minutes / 1440);
    texts.hours = QString::number((minutes % 1440) / 60);
    texts.minutes = QString::number(minutes % 60);
    texts.stored = minutes;
    return texts;
}

void CKrbMiscConfigOpt::onInitDialog()
{
    for (int lifetime = 0; lifetime < kLifetimeCount; ++lifetime)
        lifetimeFieldTexts[lifetime] = textsFromMinutes(readDefault(*kLibraryValues[lifetime].get));
    // Only noted here; onFirstMessage shows the notice later.
    m_zeroLifetimeNoticePending = lifetimeFieldTexts[DefaultLifetime].stored == 0;

    // The fields are disabled but keep the values read. onApply skips the renewable range checks
    // in this state, yet still passes these values to the setters.
    if (!kerberos5Available()) {
        for (int lifetime : {DefaultRenewTill, MinimumRenewTill, MaximumRenewTill}) {
            for (QLineEdit* field : m_fields[lifetime])
                field->setEnabled(false);
        }
    }

    // The initial value stands for what the library holds and the current one follows the box;
    // onApply stores a switch only when they differ. Without Kerberos 4 both are false and the box
    // is disabled, so that switch is not written.
    m_initialUseKrb4 = hKrb4Lib && readDefault(pTavro_get_default_use_krb4) != 0;
    m_currentUseKrb4 = m_initialUseKrb4;
    m_ui->useKrb4CheckBox->setChecked(m_initialUseKrb4);
    m_ui->useKrb4CheckBox->setEnabled(hKrb4Lib != nullptr);
    m_initialPreserveKinitSettings = readDefault(pTavro_get_default_preserve_kinit_settings) != 0;
    m_currentPreserveKinitSettings = m_initialPreserveKinitSettings;
    m_ui->preserveKinitSettingsCheckBox->setChecked(m_initialPreserveKinitSettings);

    putTextsIntoFields();
}

// Replacing the whole entry also renews its stored minutes, so onApply compares against what the
// library holds now. The other five entries keep their stored minutes beside the texts the user
// typed.
void CKrbMiscConfigOpt::onShowWindow(bool shown)
{
    Q_UNUSED(shown);
    // The default lifetime may have been changed elsewhere (the ticket dialog stores it): show the library's.
    if (kerberos5Available())
        lifetimeFieldTexts[DefaultLifetime] = textsFromMinutes(readDefault(pTavro_get_default_lifetime));
    putTextsIntoFields();
}

QString CKrbMiscConfigOpt::zeroLifetimeNotice()
{
    return tr("A lifetime setting of 0 is special in that it means that the application is free to pick whatever "
              "default it deems appropriate");
}

void CKrbMiscConfigOpt::onFirstMessage()
{
    if (!m_zeroLifetimeNoticePending)
        return;
    // Cleared before the message is shown, so that a further call, even one that comes while the
    // message is up, returns above.
    m_zeroLifetimeNoticePending = false;
    showTavroMessage(zeroLifetimeNotice());
}

bool CKrbMiscConfigOpt::eventFilter(QObject* watched, QEvent* event)
{
    // A context menu of the field takes the focus only for a moment: the user is still editing.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        for (int lifetime = 0; lifetime < kLifetimeCount; ++lifetime) {
            const auto& fields = m_fields[lifetime];
            if (std::find(fields.begin(), fields.end(), watched) != fields.end())
                normalise(lifetime);
        }
    }
    // The event is passed on rather than consumed, so the field still does its own handling of the
    // lost focus.
    return CTavroPropertyPage::eventFilter(watched, event);
}

// Reads the widgets, so it gives the edited value; the stored minutes in lifetimeFieldTexts stay
// at the library's value until a store succeeds.
uint32_t CKrbMiscConfigOpt::fieldMinutes(int lifetime) const
{
    const auto& fields = m_fields[lifetime];
    return minutesFromTexts(fields[0]->text(), fields[1]->text(), fields[2]->text());
}

void CKrbMiscConfigOpt::putTextsIntoFields()
{
    // A copy: each field's change writes its text back into lifetimeFieldTexts.
    const auto texts = lifetimeFieldTexts;
    for (int lifetime = 0; lifetime < kLifetimeCount; ++lifetime) {
        LifetimeFieldTexts triple = texts[lifetime];
        for (int part = 0; part < 3; ++part)
            m_fields[lifetime][part]->setText(partText(triple, part));
    }
}

void CKrbMiscConfigOpt::normalise(int lifetime)
{
    if (m_normalising[lifetime])
        return;
    m_normalising[lifetime] = true;
    // Only the three texts of this local triple are used. Its stored minutes are the edited ones,
    // and copying them into lifetimeFieldTexts would make onApply take the edit for a value
    // already stored.
    LifetimeFieldTexts texts = textsFromMinutes(fieldMinutes(lifetime));
    for (int part = 0; part < 3; ++part)
        m_fields[lifetime][part]->setText(partText(texts, part));
    m_normalising[lifetime] = false;
    // Called even when the texts come out the same, so merely leaving a field marks the page as
    // modified; onApply then finds no difference and stores nothing.
    setModified();
}

void CKrbMiscConfigOpt::showTavroMessage(const QString& text)
{
    tavro::showMessage(text, tr("Tavro"), tavro::MessageIcon::None, tavro::MessageButtons::Ok, this);
}

bool CKrbMiscConfigOpt::onApply()
{
    // Nothing is stored until the checks that return false have passed. After that there is no
    // rollback: values stored before a later failure remain in the library.
    std::array<uint32_t, kLifetimeCount> minutes{};
    bool unchanged =
        m_currentUseKrb4 == m_initialUseKrb4 && m_currentPreserveKinitSettings == m_initialPreserveKinitSettings;
    for (int lifetime = 0; lifetime < kLifetimeCount; ++lifetime) {
        minutes[lifetime] = fieldMinutes(lifetime);
        // Minutes are compared, not texts, so 0 h 90 m against a stored 90 is no change. An
        // unchanged page also skips the range checks, even if the library's own values break them.
        unchanged = unchanged && minutes[lifetime] == lifetimeFieldTexts[lifetime].stored;
    }
    if (unchanged)
        return true;

    const uint32_t lifetime = minutes[DefaultLifetime];
    const uint32_t renewTill = minutes[DefaultRenewTill];
    const uint32_t lifeMin = minutes[MinimumLifetime];
    const uint32_t lifeMax = minutes[MaximumLifetime];
    const uint32_t renewMin = minutes[MinimumRenewTill];
    const uint32_t renewMax = minutes[MaximumRenewTill];

    // Equal bounds pass, which leaves a single permitted default. A default of 0 passes the next
    // check only when the minimum is 0 too.
    if (lifeMax < lifeMin) {
        showTavroMessage(tr("The Minimum Ticket Lifetime must be less than the Maximum Ticket Lifetime."));
        return false;
    }
    if (lifetime < lifeMin || lifetime > lifeMax) {
        showTavroMessage(tr("The default Ticket Lifetime must fall within the range specified by the Minimum and "
                            "Maximum Ticket Lifetime fields"));
        return false;
    }
    if (kerberos5Available()) {
        if (renewMax < renewMin) {
            showTavroMessage(tr("The Minimum Ticket Renewable Lifetime must be less than the Maximum Ticket "
                                "Renewable Lifetime."));
            return false;
        }
        if (renewMin < lifeMin)
            showTavroMessage(tr("The Minimum Renewable Ticket Lifetime must not be smaller than the Minimum Ticket "
                                "Lifetime."));
        if (renewTill < renewMin || renewTill > renewMax) {
            showTavroMessage(tr("The default Renewable Ticket Lifetime must fall within the range specified by the "
                                "Minimum and Maximum Renewable Ticket Lifetime fields"));
            return false;
        }
    }

    // The library says when it could not store a value; the page then stays open with the user's edits.
    const auto store = [this](Setter set, uint32_t value) {
        if (storeDefault(set, value))
            return true;
        tavro::showMessage(tr("OnApply::Can't store the ticket defaults"), tr("Error"), tavro::MessageIcon::Error,
                           tavro::MessageButtons::Ok, this);
        return false;
    };
    // The default lifetime is left out of this list because the LIFETIME variable decides below
    // whether it may be stored.
    for (int which : {MinimumLifetime, MaximumLifetime, MinimumRenewTill, MaximumRenewTill, DefaultRenewTill}) {
        if (!store(*kLibraryValues[which].set, minutes[which]))
            return false;
        // Updated after each success, so that if a later store fails, the next Apply compares this
        // lifetime with what the library really holds.
        lifetimeFieldTexts[which].stored = minutes[which];
    }

    // Treated as unset when empty, as the helper library does: it then uses the stored lifetime.
    if (!qEnvironmentVariableIsEmpty("LIFETIME")) {
        showTavroMessage(tr("The ticket lifetime is being controlled by the environment variable LIFETIME instead of "
                            "the registry. Tavro cannot modify the environment. Use the System control panel "
                            "instead."));
        return false;
    }

    if (!store(pTavro_set_default_lifetime, lifetime))
        return false;
    lifetimeFieldTexts[DefaultLifetime].stored = lifetime;
    // Shown on each Apply that gets this far with a 0, not only when the value has just become 0.
    if (lifetime == 0)
        showTavroMessage(zeroLifetimeNotice());
    // The switches are written only when changed, unlike the lifetimes. The initial value moves on
    // only after a successful store, so a failed one still counts as a change on the next Apply.
    if (m_currentUseKrb4 != m_initialUseKrb4) {
        if (!store(pTavro_set_default_use_krb4, m_currentUseKrb4 ? 1 : 0))
            return false;
        m_initialUseKrb4 = m_currentUseKrb4;
    }
    if (m_currentPreserveKinitSettings != m_initialPreserveKinitSettings) {
        if (!store(pTavro_set_default_preserve_kinit_settings, m_currentPreserveKinitSettings ? 1 : 0))
            return false;
        m_initialPreserveKinitSettings = m_currentPreserveKinitSettings;
    }
    return true;
}
