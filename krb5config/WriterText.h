// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstring>

namespace tavro::krb5config {

/// A text of the writer's messages, for a box: translated in the writer's one context.
inline QString tr(const char* text)
{
    return QCoreApplication::translate("Krb5ConfigWriter", text);
}

/// The system's words for an errno value.
inline QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace tavro::krb5config
