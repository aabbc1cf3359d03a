// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4Properties.h"

#include "krb4config/CKrb4ConfigFileLocation.h"
#include "platform/HelpViewer.h"

// Builds the sheet around its page, keeping a pointer to it for fileLocationPage(), and answers a
// help request with the Kerberos Four topic of the help viewer.
CKrb4Properties::CKrb4Properties(QWidget* parent) : CTavroPropertySheet(tr("Kerberos Four Properties"), parent)
{
    setObjectName(QStringLiteral("krb4PropertiesSheet"));
    m_fileLocation = new CKrb4ConfigFileLocation;
    addPage(m_fileLocation);
}

CKrb4Properties::~CKrb4Properties() = default;

void CKrb4Properties::onHelp()
{
    tavro::HelpViewer::showContext(tavro::HelpKerberosFourProperties);
}
