// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbProperties.h"

#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb4config/CKrb4DomainRealmMaintenance.h"
#include "krb4config/CKrb4RealmHostMaintenance.h"
#include "krb5config/CKrbConfigOptions.h"
#include "krb5config/CKrbDomainRealmMaintenance.h"
#include "krb5config/CKrbRealmHostMaintenance.h"
#include "krb5config/KrbConfigState.h"
#include "platform/HelpViewer.h"
#include "settings/CKrbMiscConfigOpt.h"

#include <QFile>

namespace {

constexpr std::size_t kPathSize = 260;

QString pathFrom(int (*locate)(char*, size_t))
{
    char path[kPathSize] = {};
    locate(path, sizeof path);
    return QFile::decodeName(path);
}

} // namespace

CKrbProperties::CKrbProperties(const QString& caption, QWidget* parent) : CTavroPropertySheet(caption, parent)
{
    setObjectName(QStringLiteral("krbPropertiesSheet"));
    krbPropertiesOpen = 0;
    krbConPath = pathFrom(&GetKrbConPath);
    krbRealmConPath = pathFrom(&GetKrbRealmConPath);
    // The pages start from the file as it is now, not as it was when the program first read it: no edits are
    // pending between two sheets, and a stale copy would refuse to save over a file changed meanwhile.
    if (hKrb5Lib && profileHandle)
        ReopenProfileHandle();

    m_configOptions = new CKrbConfigOptions;
    addPage(m_configOptions);
    addPage(new CKrbMiscConfigOpt);
    if (hKrb4Lib && !hKrb5Lib) {
        addPage(new CKrb4RealmHostMaintenance);
        addPage(new CKrb4DomainRealmMaintenance);
    } else if (hKrb5Lib) {
        addPage(new CKrbRealmHostMaintenance);
        addPage(new CKrbDomainRealmMaintenance);
    }
    krbPropertiesOpen = 1;
}

CKrbProperties::~CKrbProperties()
{
    krbPropertiesOpen = 0;
}

void CKrbProperties::onHelp()
{
    tavro::HelpViewer::showContext(tavro::HelpKerberosProperties);
}
