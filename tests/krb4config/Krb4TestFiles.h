// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "tests/support/FileTestSupport.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

namespace tavro::test {

/// Everything in a folder, hidden files included: a temporary file left behind shows here.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace tavro::test
