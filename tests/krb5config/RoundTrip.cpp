// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/krb5config/RoundTrip.h"

#include "krb5config/ConfigDocument.h"
#include "krb5config/ConfigWriter.h"
#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileSession.h"
#include "krb5config/ProfileView.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace tavro::krb5config;

namespace tavro::test {

namespace {

// splitmix64: small, and the same sequence everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state only steps by an odd constant, modulo 2^64, and the mixing works on a copy; so
        // even seed 0 gives a useful sequence.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Zero for n of 0, without a draw; callers must still check for an empty list before using the
    // result as an index.
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }

private:
    std::uint64_t m_state;
};

const char* const kValues[] = {"v",          "kdc.example.test:88",
                               "two words",  " lead",
                               "trail ",     "",
                               "\"q",        "b\\s",
                               "# hash",     "; semi",
                               "a=b",        "}",
                               "[x]",        "{x",
                               "line\nbreak"};
// include, includedir and module are directive words of the file format, so the writer has to deal
// with them as plain names.
const char* const kNames[] = {"n",   "kdc", "x.y", "A.TEST", "include", "includedir", "module", "\"q",
                              "a b", "a=b", "",    "*s",     "[s",      "}s",         "#c"};

struct Target
{
    // Names from the root down to and including the item's own, such as realms, INCLUDED.TEST,
    // kdc.
    QList<QByteArray> path;
    QList<QByteArray> values; ///< a relation's values; empty for a section
};

// Walks the tree depth first, listing a section before what it holds. The path is one shared list:
// each append is undone after use, so the caller gets it back unchanged and the entries keep
// copies.
void collect(const ViewNode& node, QList<QByteArray>& path, std::vector<Target>& relations,
             std::vector<Target>& sections)
{
    for (const auto& [name, values] : node.relations) {
        path.append(name);
        relations.push_back({path, values});
        path.removeLast();
    }
    for (const auto& [name, child] : node.sections) {
        path.append(name);
        sections.push_back({path, {}});
        collect(child, path, relations, sections);
        path.removeLast();
    }
}

std::optional<ViewNode> libraryView(const QString& path, long* code)
{
    const ProfileCalls calls = linkedProfileCalls();
    const QByteArray name = QFile::encodeName(path);
    const char* files[] = {name.constData(), nullptr};
    profile_t profile = nullptr;
    *code = calls.init(files, &profile);
    if (*code)
        return std::nullopt;
    // Must be read before abandon, which frees the profile without writing it.
    std::optional<ViewNode> view = ProfileView::read(calls, profile, nullptr);
    calls.abandon(profile);
    return view;
}

/// One edit through the profile calls, as the configuration pages and tavro-conf make them.
void randomEdit(profile_t profile, Random& random)
{
    // Read anew for each edit, so the targets include what earlier edits made and omit what they
    // removed.
    const std::optional<ViewNode> view = ProfileView::read(linkedProfileCalls(), profile, nullptr);
    if (!view)
        return;
    std::vector<Target> relations;
    std::vector<Target> sections;
    QList<QByteArray> path;
    collect(*view, path, relations, sections);
    // These three are drawn whether or not the chosen case uses them. Adding or moving a draw
    // changes which edits an existing seed stands for.
    const QByteArray value = kValues[random.below(std::size(kValues))];
    const QByteArray name = kNames[random.below(std::size(kNames))];
    const QByteArray fresh = "N" + QByteArray::number(static_cast<qulonglong>(random.below(1000)));

    // Cases 0 and 1 share a body, as do 4 and 5, so each pair comes up in two of nine draws; a
    // second draw inside picks the variant, and 8 falls to the default. Results of the calls are
    // not checked: run() compares with the tree that the edits really left.
    switch (random.below(9)) {
    case 0: // set
    case 1: // add
        if (!relations.empty()) {
            const Target& target = relations[random.below(relations.size())];
            std::vector<const char*> list = nameList(target.path);
            if (random.below(2) == 0)
                profile_clear_relation(profile, list.data());
            profile_add_relation(profile, list.data(), value.constData());
        }
        break;
    case 2: // unset one
        if (!relations.empty()) {
            const Target& target = relations[random.below(relations.size())];
            std::vector<const char*> list = nameList(target.path);
            // The library needs the old value to pick the one to change; a null new value removes
            // it.
            if (!target.values.isEmpty())
                profile_update_relation(profile, list.data(), target.values[random.below(target.values.size())],
                                        nullptr);
        }
        break;
    case 3: // unset all
        if (!relations.empty()) {
            std::vector<const char*> list = nameList(relations[random.below(relations.size())].path);
            profile_clear_relation(profile, list.data());
        }
        break;
    case 4: // rename a subsection
    case 5: // remove a subsection or a section
        if (!sections.empty()) {
            const Target& target = sections[random.below(sections.size())];
            std::vector<const char*> list = nameList(target.path);
            // A null name removes the section with all it holds.
            profile_rename_section(profile, list.data(), random.below(2) == 0 ? fresh.constData() : nullptr);
        }
        break;
    case 6: { // a new relation in a section, or in a new section
        QList<QByteArray> names;
        // Where sections exist, two in three of these edits go into one of them; otherwise the
        // relation goes into a top-level section with a name such as SN42.
        if (!sections.empty() && random.below(3) != 0)
            names = sections[random.below(sections.size())].path;
        else
            names.append("S" + fresh);
        names.append(name);
        std::vector<const char*> list = nameList(names);
        profile_add_relation(profile, list.data(), value.constData());
        break;
    }
    case 7: // a new empty subsection
        if (!sections.empty()) {
            QList<QByteArray> names = sections[random.below(sections.size())].path;
            names.append(random.below(2) == 0 ? fresh : name);
            std::vector<const char*> list = nameList(names);
            // A null value makes the last name an empty subsection instead of a relation.
            profile_add_relation(profile, list.data(), nullptr);
        }
        break;
    default: { // the realm rename of the pages: a new name for a realm
        QList<QByteArray> names{"realms", "EXAMPLE.TEST"};
        std::vector<const char*> list = nameList(names);
        profile_rename_section(profile, list.data(), fresh.constData());
        break;
    }
    }
}

// Matches on message text, so a refusal reworded in the writer must be reworded here, or run()
// reports it as a failed save.
bool refusedOnPurpose(const QString& message)
{
    return message.contains(QLatin1String("cannot be written into the configuration")) ||
           message.contains(QLatin1String("comes from the included file")) ||
           message.contains(QLatin1String("longer than the Kerberos library reads at once")) ||
           message.contains(QLatin1String("two subsections of the same name")) ||
           message.contains(QLatin1String("ends inside the { } block")) ||
           message.contains(QLatin1String("without the { that must follow")) ||
           message.contains(QLatin1String("skips an indented first section line"));
}

} // namespace

RoundTrip::RoundTrip()
{
    const QString folder = m_dir.path();
    // Needed before the drop-in files are written, since opening a QFile does not create its
    // folder and a failed open is passed over in silence.
    QDir(folder).mkpath(QStringLiteral("krb5.conf.d"));
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    };
    write(QStringLiteral("krb5.conf.d/realm.conf"),
          "[realms]\n\tINCLUDED.TEST = {\n\t\tkdc = kdc.included.test\n\t}\n[libdefaults]\n\trdns = false\n");
    // The trailing ~ keeps an includedir from picking this up; its text is no valid line, so
    // reading it would show.
    write(QStringLiteral("krb5.conf.d/skipped~"), "not read\n");
    write(QStringLiteral("extra.conf"), "[domain_realm]\n\t.included.test = INCLUDED.TEST\n");
    m_path = folder + QStringLiteral("/krb5.conf");
    // Relative include lines are read from the current folder, by the library as by this reader.
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        qWarning("cannot work in %s", qPrintable(folder));
}

std::string RoundTrip::run(const QByteArray& content, std::uint64_t seed)
{
    {
        // The inner block closes the file, and so flushes it, before the library opens it by name.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return "cannot write the input";
    }
    long code = 0;
    const std::optional<ViewNode> library = libraryView(m_path, &code);
    const ConfigDocument own = ConfigDocument::parse(content, m_path);
    // Refusal by both sides counts as agreement and ends the run; refusal by one alone is
    // reported.
    if (!library && !own.ok())
        return std::string();
    if (!library)
        return "the library refuses a file this reader accepts: " + std::to_string(code);
    if (!own.ok())
        return "this reader refuses a file the library accepts: " + own.error().toStdString();
    if (!(*library == own.view()))
        return "the library and this reader differ at " +
               ProfileView::firstDifference(*library, own.view()).toStdString();

    QString error;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(linkedProfileCalls(), m_path, &error);
    if (!session)
        return "cannot open: " + error.toStdString();
    Random random(seed);
    const std::size_t edits = 1 + random.below(3);
    for (std::size_t i = 0; i < edits; ++i)
        randomEdit(session->profile(), random);

    const SaveResult result = session->save();
    if (!result.ok) {
        // Comes before the check for a wanted refusal, so that even an accepted refusal must leave
        // the input byte for byte.
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        if (file.readAll() != content)
            return "a save that failed changed the file: " + result.message.toStdString();
        if (result.status == SaveStatus::Refused && refusedOnPurpose(result.message))
            return std::string();
        return "the save failed: " + result.message.toStdString();
    }
    // What the session holds in memory is the yardstick for both readers below. The code comes
    // from opening the saved file, so 0 in the message means that opening worked and reading one
    // of the trees failed.
    const std::optional<ViewNode> edited = ProfileView::read(linkedProfileCalls(), session->profile(), nullptr);
    const std::optional<ViewNode> written = libraryView(m_path, &code);
    if (!edited || !written)
        return "cannot read back what was saved: " + std::to_string(code);
    if (!(*written == *edited))
        return "the library reads the saved file differently at " +
               ProfileView::firstDifference(*written, *edited).toStdString();
    QFile file(m_path);
    file.open(QIODevice::ReadOnly);
    const ConfigDocument reread = ConfigDocument::parse(file.readAll(), m_path);
    if (!reread.ok() || !(reread.view() == *edited))
        return "this reader reads the saved file differently";
    // No edit lies between the two saves, so anything but Unchanged means the first left a
    // difference that the writer still sees.
    const SaveResult again = session->save();
    if (!again.ok || again.status != SaveStatus::Unchanged)
        return "saving again was not a no-op: " + again.message.toStdString();
    return std::string();
}

} // namespace tavro::test
