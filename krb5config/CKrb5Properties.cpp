// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrb5Properties.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "krb5config/CKrb5ConfigFileLocation.h"
#include "krb5config/CKrb5ConfigOptions.h"
#include "platform/HelpViewer.h"

CKrb5Properties::CKrb5Properties(QWidget* parent) : CTavroPropertySheet(tr("Kerberos Five Properties"), parent)
{
    setObjectName(QStringLiteral("krb5PropertiesSheet"));
    // The sheet starts from the configuration as it is now; its file location page tells a changed file from the
    // one in force by the shared profile.
    if (hKrb5Lib)
        ReopenProfileHandle();
    m_fileLocation = new CKrb5ConfigFileLocation;
    m_options = new CKrb5ConfigOptions;
    addPage(m_fileLocation);
    addPage(m_options);
}

CKrb5Properties::~CKrb5Properties() = default;

void CKrb5Properties::onHelp()
{
    tavro::HelpViewer::showContext(tavro::HelpKerberosFiveProperties);
}
