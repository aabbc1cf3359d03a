// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <array>
#include <memory>

class QCheckBox;

namespace Ui {
class CKrb5ConfigOptions;
}

/**
 * "Configuration Options" of the Kerberos Five properties sheet: the ticket options the helper library asks
 * for by default (forwardable, proxiable, renewable, no addresses), kept by that library.
 *
 * Tickets with addresses are refused by many networks with address translation, so No Addresses can be
 * switched off only where the Kerberos configuration itself says noaddresses = false in [libdefaults].
 */
class CKrb5ConfigOptions : public CTavroPropertyPage
{
    Q_OBJECT

public:
    enum Option { Forwardable, Proxiable, Renewable, NoAddresses };
    static constexpr int kOptionCount = 4;

    explicit CKrb5ConfigOptions(QWidget* parent = nullptr);
    ~CKrb5ConfigOptions() override;

    /// Stores changed options; false, after saying why, while No Addresses is off and the configuration does
    /// not allow that.
    bool onApply() override;

    QCheckBox* checkBox(Option option) const { return m_boxes[option]; }

protected:
    void onInitDialog() override;

private:
    /// Whether the Kerberos configuration in force leaves addressless tickets on: [libdefaults] noaddresses,
    /// true when it is absent or the file cannot be read.
    static bool configurationWantsNoAddresses();

    std::unique_ptr<Ui::CKrb5ConfigOptions> m_ui;
    std::array<QCheckBox*, kOptionCount> m_boxes{};
    std::array<int, kOptionCount> m_initial{};
    std::array<int, kOptionCount> m_current{};
};
