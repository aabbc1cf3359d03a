// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ProfileCalls.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavro::krb5config {

/**
 * What a configuration says, as the profile interface shows it: per section its relations (name and values in
 * order) and its subsections, both by name. The order of different names carries no meaning for Kerberos (the
 * profile library sorts them), the order of the values of one name does.
 */
struct ViewNode
{
    /// Sorted by name; the values in the order the library gives them.
    std::vector<std::pair<QByteArray, QList<QByteArray>>> relations;
    /// By name (a node-based container: it may hold the type being defined).
    std::map<QByteArray, ViewNode> sections;
    /// The profile showed two subsections of one name here (only a rename onto an existing name does that):
    /// the interface shows the first only, so this part cannot be written faithfully.
    bool duplicateSections = false;

    const QList<QByteArray>* values(const QByteArray& name) const;
    const ViewNode* section(const QByteArray& name) const;
    /// Adds or finds; keeps the sorted order.
    QList<QByteArray>& valuesFor(const QByteArray& name);
    ViewNode& sectionFor(const QByteArray& name);

    friend bool operator==(const ViewNode& a, const ViewNode& b);
};

/// Reading a profile into a ViewNode and telling two of them apart.
/// A null-terminated name list for the profile calls; the byte arrays must outlive it.
std::vector<const char*> nameList(const QList<QByteArray>& names);

class ProfileView
{
public:
    /// Reads everything the profile holds. Null with `error` set when a call fails.
    static std::optional<ViewNode> read(const ProfileCalls& calls, profile_t profile, QString* error);

    /// The path ("realms/EXAMPLE.COM/kdc") of the first place where the two differ; empty when they are equal.
    static QString firstDifference(const ViewNode& a, const ViewNode& b);

    /// "realms/EXAMPLE.COM/kdc" for a list of names.
    static QString pathText(const QList<QByteArray>& names);
};

} // namespace tavro::krb5config
