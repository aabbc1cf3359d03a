// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertySheet.h"

class CKrb5ConfigFileLocation;
class CKrb5ConfigOptions;

/// "Kerberos Five Properties": where the Kerberos 5 configuration and tickets are, and the default ticket
/// options, in one modal sheet.
class CKrb5Properties : public CTavroPropertySheet
{
    Q_OBJECT

public:
    explicit CKrb5Properties(QWidget* parent = nullptr);
    ~CKrb5Properties() override;

    CKrb5ConfigFileLocation* fileLocationPage() const { return m_fileLocation; }
    CKrb5ConfigOptions* optionsPage() const { return m_options; }

protected:
    void onHelp() override;

private:
    CKrb5ConfigFileLocation* m_fileLocation = nullptr;
    CKrb5ConfigOptions* m_options = nullptr;
};
