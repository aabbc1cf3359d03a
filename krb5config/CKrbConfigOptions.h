// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <QString>

#include <memory>

namespace Ui {
class CKrbConfigOptions;
}

class QComboBox;
class QLineEdit;

/**
 * "Default Realm Configuration": the default realm, chosen from the configured realms, with the KDC of the
 * chosen realm and the computer's names. It reads the Kerberos 5 configuration through profileHandle, or KRB.CON
 * alone where only Kerberos 4 is available; Apply writes the new default realm into both.
 */
class CKrbConfigOptions : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrbConfigOptions(QWidget* parent = nullptr);
    ~CKrbConfigOptions() override;

    bool onApply() override;

    QComboBox* realmBox() const;
    QLineEdit* kdcServerEdit() const;
    /// The default realm as opened or last applied.
    const QString& initialDefaultRealm() const { return m_initialDefaultRealm; }

protected:
    void onInitDialog() override;
    void onFirstMessage() override;
    void onShowWindow(bool shown) override;

private:
    void initKerberos4Only();
    void initKerberos5();
    void showComputerNames();
    /// The realm chosen in the box by the user.
    void onSelchangeEditDefaultRealm();
    /// Shows each pending condition once, in order, once the page has started.
    void showPendingMessages();
    bool rewriteKrbConFirstLine();
    bool updateProfileDefaultRealm();

    std::unique_ptr<Ui::CKrbConfigOptions> m_ui;
    QString m_initialDefaultRealm;
    int m_starting = 1;
    int m_configFileError = 0;
    int m_missingKdcHost = 0;
    int m_missingDefaultRealm = 0;
};
