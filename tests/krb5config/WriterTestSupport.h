// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileView.h"
#include "krb5config/UnifiedDiff.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

/// What the profile library itself reads from a file.
inline std::optional<krb5config::ViewNode> libraryView(const QString& path, long* code = nullptr)
{
    const krb5config::ProfileCalls calls = krb5config::linkedProfileCalls();
    const QByteArray name = QFile::encodeName(path);
    const char* files[] = {name.constData(), nullptr};
    profile_t profile = nullptr;
    const long result = calls.init(files, &profile);
    // Set on success too, to 0, so a caller that passes a pointer can tell a failed open from a
    // failed read.
    if (code)
        *code = result;
    if (result)
        return std::nullopt;
    std::optional<krb5config::ViewNode> view = krb5config::ProfileView::read(calls, profile, nullptr);
    // Drops the profile without writing it; the view has to be taken before.
    calls.abandon(profile);
    return view;
}

// Shows the profile as held in memory, edits not yet saved included, and leaves it open for its
// owner.
inline std::optional<krb5config::ViewNode> profileView(profile_t profile)
{
    return krb5config::ProfileView::read(krb5config::linkedProfileCalls(), profile, nullptr);
}

/// A null-terminated list of names for the profile calls.
class Names
{
public:
    // Stores the pointers, not the text, so the strings must outlive the object, as literals do.
    // The names realms and A become realms, A, null.
    Names(std::initializer_list<const char*> names) : m_names(names) { m_names.push_back(nullptr); }
    // The array belongs to this object and is gone with it.
    const char** get() { return m_names.data(); }

private:
    std::vector<const char*> m_names;
};

/// The unified diff, for failure messages.
inline std::string diffText(const QByteArray& before, const QByteArray& after)
{
    return krb5config::UnifiedDiff::text(before, after, QStringLiteral("before"), QStringLiteral("after"))
        .toStdString();
}

} // namespace tavro::test
