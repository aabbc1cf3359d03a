// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/Images.h"

#include <QGuiApplication>
#include <QPixmap>

namespace {

// Indexed by the TreeImage values, so the order must match that enum: entry 11, "emblem-orange",
// is kImageEmblemLow. A name missing at the end would leave a null pointer that still passes the
// range check in TreeImagePath.
constexpr const char* kTreeImageFiles[kTreeImageCount] = {
    "ticket-green", "ticket-orange", "ticket-red",    "stack-green", "stack-orange", "stack-red",
    "stack-grey",   "person-green",  "person-yellow", "person-red",  "person-grey",  "emblem-orange",
    "emblem-red",   "emblem-green",  "emblem-grey",   "card-at",     "card-key",     "card-padlock",
};

} // namespace

QString TreeImagePath(int index)
{
    // kTreeImageCount itself is out of range: 17 is the last valid index, and 18 or -1 gives a
    // null string.
    if (index < 0 || index >= kTreeImageCount)
        return QString();
    return QStringLiteral(":/icons/tree/%1.svg").arg(QLatin1String(kTreeImageFiles[index]));
}

bool LoadTreeImages(int size, QList<QIcon>& images)
{
    images.clear();
    // At a ratio of 2.0, a size of 16 is rendered with up to 32 device pixels a side.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (int i = 0; i < kTreeImageCount; ++i) {
        const QIcon source(TreeImagePath(i));
        QPixmap pixmap = source.pixmap(QSize(size, size), ratio);
        if (pixmap.isNull())
            return false;
        // The same picture whether the node is selected or not.
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal);
        // Without a Selected pixmap, Qt would derive one from the Normal pixmap, usually tinted
        // with the highlight colour.
        icon.addPixmap(pixmap, QIcon::Selected);
        images << icon;
    }
    return true;
}

QIcon TrayIconFor(int principalImage)
{
    // The emblems are ordered low, expired, good, unlike the principals' good, low, expired, so a
    // fixed offset between the indexes would pick wrong colours.
    switch (principalImage) {
    case kImagePrincipalGood:
        return QIcon(TreeImagePath(kImageEmblemGood));
    case kImagePrincipalLow:
        return QIcon(TreeImagePath(kImageEmblemLow));
    case kImagePrincipalExpired:
        return QIcon(TreeImagePath(kImageEmblemExpired));
    default:
        return QIcon(TreeImagePath(kImageEmblemNone));
    }
}

QIcon ToolBarIcon(const QString& name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/toolbar/%1.svg").arg(name), QSize(), QIcon::Normal);
    icon.addFile(QStringLiteral(":/icons/toolbar/%1-disabled.svg").arg(name), QSize(), QIcon::Disabled);
    return icon;
}

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/tavro.svg"));
}
