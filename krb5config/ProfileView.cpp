// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ProfileView.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavro::krb5config {

namespace {

// Turns a live profile into a tree of plain values and compares two such trees. Reading starts at
// the root and descends section by section, with one shared list of names as the current path;
// each level asks the library for its subsections, its relations and their values. Lists from the
// library are copied and freed at once, so the finished tree does not depend on the profile.
// Relations are kept in a sorted vector searched by halving, and sections in a sorted map, which
// lets the comparison walk both trees side by side and name the first path that differs.
template <typename Entries> auto findEntry(Entries& entries, const QByteArray& name)
{
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const auto& entry, const QByteArray& key) { return entry.first < key; });
}

// Owns one list returned by the library and frees it on every way out, early returns included. Use
// one holder per call: a second call through out() would overwrite the pointer and lose the first
// list. The call table is held by reference and must outlive the holder.
class ListHolder
{
public:
    explicit ListHolder(const ProfileCalls& calls) : m_calls(calls) {}
    ~ListHolder()
    {
        if (m_list)
            m_calls.freeList(m_list);
    }
    ListHolder(const ListHolder&) = delete;
    ListHolder& operator=(const ListHolder&) = delete;
    char*** out() { return &m_list; }
    // Makes deep copies, which stay valid after the list is freed. The holder keeps the list
    // despite the name; a list that was never filled in gives an empty result.
    QList<QByteArray> take() const
    {
        QList<QByteArray> items;
        for (char** item = m_list; item && *item; ++item)
            items.append(QByteArray(*item));
        return items;
    }

private:
    const ProfileCalls& m_calls;
    char** m_list = nullptr;
};

// A missing section or relation is an ordinary answer meaning "nothing here", so callers carry on
// with an empty list.
bool isAbsence(long code)
{
    return code == PROF_NO_SECTION || code == PROF_NO_RELATION;
}

QString callFailure(const ProfileCalls& calls, const char* call, const QList<QByteArray>& names, long code)
{
    const QString reason = calls.errorMessage ? QString::fromLocal8Bit(calls.errorMessage(code))
                                              : QCoreApplication::translate("Krb5ConfigWriter", "error %1").arg(code);
    return QCoreApplication::translate("Krb5ConfigWriter", "The Kerberos library could not read %1 of the "
                                                           "configuration (%2: %3).")
        .arg(ProfileView::pathText(names), QLatin1String(call), reason);
}

// `names` is the path of `node` and is extended and shortened in step with the descent; it must be
// back to its old state on each return, failures included. After a failure `node` may be half
// filled, and read() then drops the whole tree.
bool readNode(const ProfileCalls& calls, profile_t profile, QList<QByteArray>& names, ViewNode& node, QString* error)
{
    std::vector<const char*> list = nameList(names);
    QList<QByteArray> sections;
    {
        ListHolder holder(calls);
        const long code = calls.getSubsectionNames(profile, list.data(), holder.out());
        if (code && !isAbsence(code)) {
            *error = callFailure(calls, "profile_get_subsection_names", names, code);
            return false;
        }
        sections = holder.take();
    }
    // At the root only sections are asked for, as relations live inside sections.
    if (!names.isEmpty()) {
        QList<QByteArray> relations;
        {
            ListHolder holder(calls);
            const long code = calls.getRelationNames(profile, list.data(), holder.out());
            if (code && !isAbsence(code)) {
                *error = callFailure(calls, "profile_get_relation_names", names, code);
                return false;
            }
            relations = holder.take();
        }
        for (const QByteArray& relation : relations) {
            names.append(relation);
            // Built anew for each relation, because the list must end with the name just appended.
            std::vector<const char*> valueNames = nameList(names);
            ListHolder holder(calls);
            const long code = calls.getValues(profile, valueNames.data(), holder.out());
            if (code && !isAbsence(code)) {
                *error = callFailure(calls, "profile_get_values", names, code);
                names.removeLast();
                return false;
            }
            names.removeLast();
            node.valuesFor(relation).append(holder.take());
        }
    }
    for (const QByteArray& section : sections) {
        // A name already in the map is a repeat within this level. Asking for it again by name
        // would show the first one once more, so it is flagged and skipped rather than read twice.
        if (node.section(section)) {
            node.duplicateSections = true;
            continue;
        }
        // The reference stays good while the recursion adds further sections, since std::map does
        // not move its elements.
        ViewNode& child = node.sectionFor(section);
        names.append(section);
        const bool ok = readNode(calls, profile, names, child, error);
        names.removeLast();
        if (!ok)
            return false;
    }
    return true;
}

// Walks both sorted lists in step, relations before sections. The side with the smaller name holds
// something the other lacks: with admin_server and kdc against kdc alone, admin_server is
// reported. Unsorted relations would give false differences.
QString differenceIn(const ViewNode& a, const ViewNode& b, QList<QByteArray>& path)
{
    auto here = [&](const QByteArray& name) {
        QList<QByteArray> at = path;
        at.append(name);
        return ProfileView::pathText(at);
    };
    if (a.duplicateSections != b.duplicateSections)
        return ProfileView::pathText(path);
    auto ra = a.relations.begin();
    auto rb = b.relations.begin();
    while (ra != a.relations.end() || rb != b.relations.end()) {
        // The end of `b` is tested first, so that `rb` is not read past its last entry; the
        // mirrored test below does the same for `ra`.
        if (rb == b.relations.end() || (ra != a.relations.end() && ra->first < rb->first))
            return here(ra->first);
        if (ra == a.relations.end() || rb->first < ra->first)
            return here(rb->first);
        if (ra->second != rb->second)
            return here(ra->first);
        ++ra;
        ++rb;
    }
    auto sa = a.sections.begin();
    auto sb = b.sections.begin();
    while (sa != a.sections.end() || sb != b.sections.end()) {
        if (sb == b.sections.end() || (sa != a.sections.end() && sa->first < sb->first))
            return here(sa->first);
        if (sa == a.sections.end() || sb->first < sa->first)
            return here(sb->first);
        path.append(sa->first);
        const QString inner = differenceIn(sa->second, sb->second, path);
        path.removeLast();
        if (!inner.isEmpty())
            return inner;
        ++sa;
        ++sb;
    }
    return QString();
}

} // namespace

// The closing null tells the library where the path ends. An empty list gives just that null,
// which stands for the root.
std::vector<const char*> nameList(const QList<QByteArray>& names)
{
    std::vector<const char*> list;
    list.reserve(names.size() + 1);
    for (const QByteArray& name : names)
        list.push_back(name.constData());
    list.push_back(nullptr);
    return list;
}

const QList<QByteArray>* ViewNode::values(const QByteArray& name) const
{
    const auto it = findEntry(relations, name);
    // The search gives the first name not smaller than the one wanted, which may be another name,
    // so it is compared again. Null means absent, unlike a pointer to an empty list.
    return it != relations.end() && it->first == name ? &it->second : nullptr;
}

const ViewNode* ViewNode::section(const QByteArray& name) const
{
    const auto it = sections.find(name);
    return it != sections.end() ? &it->second : nullptr;
}

// A missing name is inserted where the search stopped: admin_server goes before an existing kdc.
// The insertion may move the other entries, so a reference from an earlier call must not be kept
// across it.
QList<QByteArray>& ViewNode::valuesFor(const QByteArray& name)
{
    auto it = findEntry(relations, name);
    if (it == relations.end() || it->first != name)
        it = relations.insert(it, {name, {}});
    return it->second;
}

ViewNode& ViewNode::sectionFor(const QByteArray& name)
{
    return sections[name];
}

// Compares whole subtrees, as the map comparison comes back here for each section. The order of
// one relation's values counts.
bool operator==(const ViewNode& a, const ViewNode& b)
{
    return a.duplicateSections == b.duplicateSections && a.relations == b.relations && a.sections == b.sections;
}

std::optional<ViewNode> ProfileView::read(const ProfileCalls& calls, profile_t profile, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    ViewNode root;
    QList<QByteArray> names;
    if (!readNode(calls, profile, names, root, error))
        return std::nullopt;
    return root;
}

QString ProfileView::firstDifference(const ViewNode& a, const ViewNode& b)
{
    QList<QByteArray> path;
    return differenceIn(a, b, path);
}

QString ProfileView::pathText(const QList<QByteArray>& names)
{
    // The root gets a text of its own, because an empty result from firstDifference() means that
    // there is no difference.
    if (names.isEmpty())
        return QStringLiteral("/");
    QStringList parts;
    for (const QByteArray& name : names)
        parts << QString::fromUtf8(name);
    return parts.join(QLatin1Char('/'));
}

} // namespace tavro::krb5config
