// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrb5ConfigOptions.h"

#include "ui_CKrb5ConfigOptions.h"

#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QCheckBox>

namespace {

constexpr std::size_t kPathSize = 260;

using Getter = uint32_t (*)(void);
using Setter = int (*)(uint32_t);

/// The helper library's slots of one option; read at the time of the call, as the binding may change them.
struct LibraryOption
{
    Getter* get;
    Setter* set;
};

// Indexed by CKrb5ConfigOptions::Option, like m_boxes, m_initial and m_current, so the rows must
// stay in the enum's order: row 3 has to be NoAddresses.
const std::array<LibraryOption, CKrb5ConfigOptions::kOptionCount> kLibraryOptions = {{
    {&pTavro_get_default_forwardable, &pTavro_set_default_forwardable},
    {&pTavro_get_default_proxiable, &pTavro_set_default_proxiable},
    {&pTavro_get_default_renewable, &pTavro_set_default_renewable},
    {&pTavro_get_default_noaddresses, &pTavro_set_default_noaddresses},
}};

} // namespace

CKrb5ConfigOptions::CKrb5ConfigOptions(QWidget* parent)
    : CTavroPropertyPage(tr("Configuration Options"), parent), m_ui(std::make_unique<Ui::CKrb5ConfigOptions>())
{
    m_ui->setupUi(this);
    m_boxes = {m_ui->forwardableCheckBox, m_ui->proxiableCheckBox, m_ui->renewableCheckBox, m_ui->noAddressesCheckBox};
    for (int option = 0; option < kOptionCount; ++option) {
        // clicked comes from the user only, not from setChecked, so filling the boxes in
        // onInitDialog does not mark the page as modified.
        connect(m_boxes[option], &QCheckBox::clicked, this, [this, option](bool checked) {
            m_current[option] = checked ? 1 : 0;
            setModified();
        });
    }
}

CKrb5ConfigOptions::~CKrb5ConfigOptions() = default;

void CKrb5ConfigOptions::onInitDialog()
{
    for (int option = 0; option < kOptionCount; ++option) {
        const Getter get = *kLibraryOptions[option].get;
        // An unbound getter reads as off, and a nonzero answer becomes 1, the same value the click
        // handler stores, so that onApply can compare the two arrays directly.
        m_initial[option] = get && get() != 0 ? 1 : 0;
        m_boxes[option]->setChecked(m_initial[option] != 0);
    }
    m_current = m_initial;
}

bool CKrb5ConfigOptions::configurationWantsNoAddresses()
{
    if (!pprofile_init || !pprofile_get_string || !pprofile_release)
        return true;
    char path[kPathSize] = {};
    GetKrb5ConfigPath(path, sizeof path);
    // A profile of its own, only read: the shared one may hold another page's edits.
    const char* files[] = {path, nullptr};
    profile_t profile = nullptr;
    if (pprofile_init(files, &profile) != 0)
        return true;
    bool noAddresses = true;
    char* value = nullptr;
    // The fallback "true" makes an absent entry count as addressless. With noaddresses = false in
    // the file the call still returns 0, and the value's text decides instead.
    if (pprofile_get_string(profile, "libdefaults", "noaddresses", nullptr, "true", &value) == 0 && value) {
        noAddresses = tavro::IsTrueWord(QString::fromLocal8Bit(value)) != 0;
        if (pprofile_release_string)
            pprofile_release_string(value);
    }
    pprofile_release(profile);
    return noAddresses;
}

bool CKrb5ConfigOptions::onApply()
{
    if (m_current == m_initial)
        return true;
    // Tested before the first setter runs, so a refusal leaves the stored options untouched. It
    // also applies when No Addresses was already off and only another option changed.
    if (m_current[NoAddresses] == 0 && configurationWantsNoAddresses()) {
        tavro::showMessage(tr("The No Addresses setting cannot be disabled unless the setting\n"
                              "    noaddresses=false\n"
                              "is added to the [libdefaults] section of the KRB5.INI file."),
                           tr("Error"), tavro::MessageIcon::Error, tavro::MessageButtons::Ok, this);
        return false;
    }
    // Once anything differs, all four options are written, changed or not. Each one is recorded in
    // m_initial as soon as it is stored: if the third setter fails, the first two stay stored and
    // count as the new starting values, while m_current keeps the user's choices.
    for (int option = 0; option < kOptionCount; ++option) {
        const Setter set = *kLibraryOptions[option].set;
        // A setter that is not bound counts as a failed store.
        if (!set || set(static_cast<uint32_t>(m_current[option])) != 0) {
            tavro::showMessage(tr("OnApply::Can't store the ticket defaults"), tr("Error"), tavro::MessageIcon::Error,
                               tavro::MessageButtons::Ok, this);
            return false;
        }
        m_initial[option] = m_current[option];
    }
    return true;
}
