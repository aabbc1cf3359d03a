// SPDX-License-Identifier: GPL-2.0-or-later
// The tray icon's rules: the first change adds it, a removed icon stays removed, the tip is cut to fit.
#include "tests/view/ViewTestSupport.h"

#include "view/CTavroTray.h"
#include "view/Images.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayIcon, FirstChangeAddsRemovedStaysRemovedTipIsCut)
{
    tavro::test::viewApplication();
    CTavroTray tray;
    EXPECT_FALSE(tray.added());
    tray.SetTrayIcon(CTavroTray::Action::Modify, kImagePrincipalLow);
    EXPECT_TRUE(tray.added());
    EXPECT_EQ(tray.image(), kImagePrincipalLow);

    tray.SetTrayTip(QStringLiteral("Tavro: Kerb-5 No Tickets"));
    EXPECT_EQ(tray.tip(), QStringLiteral("Tavro: Kerb-5 No Tickets"));
    // A new picture leaves the tip empty until the next tick writes it again.
    tray.SetTrayIcon(CTavroTray::Action::Modify, kImagePrincipalGood);
    EXPECT_EQ(tray.tip(), QString());

    const QString longTip = QStringLiteral("Tavro: Kerb-5 09:59 Left ") + QString(200, QLatin1Char('p'));
    tray.SetTrayTip(longTip);
    EXPECT_EQ(tray.tip(), longTip.left(127));

    tray.SetTrayIcon(CTavroTray::Action::Delete, 0);
    EXPECT_TRUE(tray.deleted());
    tray.SetTrayIcon(CTavroTray::Action::Modify, kImagePrincipalExpired);
    tray.SetTrayTip(QStringLiteral("late"));
    EXPECT_EQ(tray.image(), kImagePrincipalGood);
    EXPECT_EQ(tray.tip(), QString());
    EXPECT_FALSE(tray.shown());
}

TEST(TrayIcon, ATipBeforeAnyPictureAddsTheIcon)
{
    tavro::test::viewApplication();
    CTavroTray tray;
    tray.SetTrayTip(QStringLiteral("Tavro: Kerb-5 No Tickets"));
    EXPECT_TRUE(tray.added());
    EXPECT_EQ(tray.image(), -1);
}

} // namespace
