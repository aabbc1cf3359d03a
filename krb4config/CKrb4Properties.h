// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertySheet.h"

class CKrb4ConfigFileLocation;

/// "Kerberos Four Properties": the modal sheet of where the Kerberos 4 files are, with its one page.
class CKrb4Properties : public CTavroPropertySheet
{
    Q_OBJECT

public:
    explicit CKrb4Properties(QWidget* parent = nullptr);
    ~CKrb4Properties() override;

    CKrb4ConfigFileLocation* fileLocationPage() const { return m_fileLocation; }

protected:
    void onHelp() override;

private:
    CKrb4ConfigFileLocation* m_fileLocation = nullptr;
};
