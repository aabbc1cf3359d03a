// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QString>

/// The images of the ticket tree, in the order of its image list.
enum TreeImage : int {
    kImageTicketGood = 0,
    kImageTicketLow = 1,
    kImageTicketExpired = 2,
    kImageStackGood = 3,
    kImageStackLow = 4,
    kImageStackExpired = 5,
    kImageStackNotAvailable = 6,
    kImagePrincipalGood = 7,
    kImagePrincipalLow = 8,
    kImagePrincipalExpired = 9,
    kImagePrincipalNone = 10,
    kImageEmblemLow = 11,
    kImageEmblemExpired = 12,
    kImageEmblemGood = 13,
    kImageEmblemNone = 14,
    kImageItem = 15,
    kImageDetailKey = 16,
    kImageDetailPadlock = 17,
    kTreeImageCount = 18,
};

/// Resource path of a tree image.
QString TreeImagePath(int index);

/**
 * Builds the tree's image list at `size` pixels, rendered at the screen's
 * pixel ratio. Stops at the first image that cannot be loaded, so `images`
 * then holds only those before it; returns whether all were loaded.
 */
bool LoadTreeImages(int size, QList<QIcon>& images);

/// The tray's icon for a principal image (7 to 10): the program emblem in the same colour.
QIcon TrayIconFor(int principalImage);

/// A tool bar button's image, with its own disabled look.
QIcon ToolBarIcon(const QString& name);

/// The program's own icon.
QIcon ProgramIcon();
