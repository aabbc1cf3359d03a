// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb4lib/Krb4Locations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavro::krb4::test {

/// Every variable the library looks at; each test starts with none of them set.
inline const char* const kLocationVariables[] = {"KRB4_KRB.CONF", "KRB4_KRB.REALMS", "KRB4_CONFIG", "KRBTKFILE"};

/// A temporary directory, a clean environment and an empty Kerberos4 key in the test's own store.
class Krb4Test : public testing::Test
{
protected:
    // An ASSERT in here that fails stops the test before its body runs, so a test body can count
    // on a usable directory, unset variables and an empty key.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : kLocationVariables)
            ::unsetenv(name);
        RegistryStore store = RegistryStore::currentUser();
        // Deleting has to succeed for a value that was never stored too, because a test that
        // stored nothing is followed by the same clean-up.
        for (const char* value : {"krb.conf", "krb.realms", "ticketfile"})
            ASSERT_TRUE(store.deleteValue(QString::fromLatin1(Krb4Locations::kStoreKey), QString::fromLatin1(value)));
    }
    void TearDown() override
    {
        for (const char* name : kLocationVariables)
            ::unsetenv(name);
    }

    std::string path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // The name may hold subdirectories such as "config/KRB.CON"; they are created first. Binary
    // mode keeps CR LF and NUL bytes as given. The unnamed stream is destroyed at the end of its
    // statement, so the content is on disk before the path is returned.
    std::string writeFile(const std::string& name, const std::string& content) const
    {
        const std::string file = path(name);
        QDir().mkpath(QFileInfo(QString::fromStdString(file)).path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        return file;
    }

    // A failing ASSERT leaves only this helper; the calling test runs on with the failure
    // recorded.
    static void store(const char* value, const std::string& text)
    {
        ASSERT_TRUE(RegistryStore::currentUser().setString(QString::fromLatin1(Krb4Locations::kStoreKey),
                                                           QString::fromLatin1(value), QString::fromStdString(text)));
    }

    QTemporaryDir m_dir;
};

} // namespace tavro::krb4::test
