// SPDX-License-Identifier: GPL-2.0-or-later
#include "KerberosEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro::test {

// The directory is declared before the variables, so its path is ready for KRB5CCNAME, and on
// destruction the environment is restored before the directory goes.
KerberosEnvironment::KerberosEnvironment(const TestKdc& kdc)
    : m_config("KRB5_CONFIG", kdc.krb5Config),
      m_cache("KRB5CCNAME", QStringLiteral("FILE:") + m_directory.filePath(QStringLiteral("ccache")))
{
    // Throwing here still destroys the finished members, which puts the old environment back.
    if (!m_directory.isValid()) {
        const QString error =
            QStringLiteral("cannot create a directory for the credentials cache: %1").arg(m_directory.errorString());
        ADD_FAILURE() << error.toStdString();
        throw std::runtime_error(error.toStdString());
    }
}

KerberosEnvironment::~KerberosEnvironment() = default;

QString KerberosEnvironment::cacheName() const
{
    return QStringLiteral("FILE:") + cachePath();
}

QString KerberosEnvironment::cachePath() const
{
    // Must stay the same name that the constructor puts into KRB5CCNAME.
    return m_directory.filePath(QStringLiteral("ccache"));
}

QString KerberosEnvironment::directory() const
{
    return m_directory.path();
}

} // namespace tavro::test
