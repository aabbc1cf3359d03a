// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ConfigEditor.h"
#include "krb5config/WriterText.h"

#include "krb5config/ConfigSyntax.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>

namespace tavro::krb5config {

namespace {

// Turns an edited view of a Kerberos configuration into new file text by planning changes against
// the parsed lines, so a line that no edit touches keeps its exact bytes. apply() walks the old
// tree and the edited view together and records replaced, deleted and inserted lines in shared
// tables indexed by line. nodePlace() picks the spot for new content, and text() merges the tables
// with the original lines. A failing step sets m_error and passes false up the calls, perhaps
// after changes were recorded, so text() holds the full edit only after apply() returned true.
constexpr int kMainFile = 0;

QByteArray leadingBlanks(const QByteArray& raw)
{
    int i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
        ++i;
    return raw.left(i);
}

// In the first column these names would be read as include lines.
QByteArray indentFor(const QByteArray& indent, const QByteArray& name)
{
    return indent.isEmpty() && (name == "include" || name == "includedir") ? QByteArrayLiteral(" ") : indent;
}

// Gives "\r\n" for "a = b\r\n" and an empty array for a last line without a line end, so a
// rewritten line ends exactly as the old one did.
QByteArray trailingLineEnd(const QByteArray& raw)
{
    int i = raw.size();
    while (i > 0 && (raw[i - 1] == '\n' || raw[i - 1] == '\r'))
        --i;
    return raw.mid(i);
}

/// Whether the two hold one value under the same name at the same place, at any depth.
bool sharesAValue(const ViewNode& a, const ViewNode& b)
{
    // The same value under another name does not count: kdc = h1 on one side and admin_server = h1
    // on the other share nothing.
    for (const auto& [name, values] : a.relations) {
        if (const QList<QByteArray>* other = b.values(name)) {
            for (const QByteArray& value : values) {
                if (other->contains(value))
                    return true;
            }
        }
    }
    // Only subsections present under the same name on both sides are compared, so the recursion
    // follows the paths the two trees have in common.
    for (const auto& [name, child] : a.sections) {
        if (const ViewNode* other = b.section(name); other && sharesAValue(child, *other))
            return true;
    }
    return false;
}

// Keep steps over one entry in both lists, Delete over one old entry, and Insert over one edited
// entry.
enum class Op { Keep, Delete, Insert };

/// Lines up two lists of values: the longest common subsequence, then what to delete and insert around it.
std::vector<Op> alignValues(const std::vector<const ConfigRelation*>& old, const QList<QByteArray>& edited)
{
    const std::size_t n = old.size();
    const std::size_t m = edited.size();
    // common[i][j] is the length of the longest common subsequence of old from i on and edited
    // from j on. The extra row and column stay 0 for an exhausted list, which is why the table is
    // filled from the end backwards.
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] =
                old[i]->value == edited[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<Op> ops;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        // Old [a, b] and edited [b, c] give Delete, Keep, Insert: a differs from b and dropping a
        // still leaves one match, then b matches, then only c is left.
        if (i < n && j < m && old[i]->value == edited[j]) {
            ops.push_back(Op::Keep);
            ++i;
            // A tie goes to Delete, so old [a] and edited [b] give Delete then Insert. The j == m
            // test also stops the walk from inserting past the end of edited.
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            ops.push_back(Op::Delete);
            ++i;
        } else {
            ops.push_back(Op::Insert);
            ++j;
        }
    }
    return ops;
}

} // namespace

// The per-line tables get one slot for each entry of document.lines(), so a line index from the
// document can be used in them directly.
ConfigEditor::ConfigEditor(const ConfigDocument& document)
    : m_doc(document), m_replaced(document.lines().size()), m_deleted(document.lines().size(), 0),
      m_before(document.lines().size()), m_after(document.lines().size()), m_eol(document.lineEnd())
{
    // The indentation of the first line of content in a top-level section is the file's unit.
    int first = -1;
    // Sections are merged by name and may also come from included files, so tree order is not file
    // order. The smallest line index in the main file is searched for instead.
    for (const auto& section : document.root().sections) {
        for (const ConfigRelation& relation : section->relations) {
            if (relation.file == kMainFile && (first < 0 || relation.line < first))
                first = relation.line;
        }
        for (const auto& child : section->sections) {
            for (const ConfigBlock& block : child->blocks) {
                if (block.file == kMainFile && (first < 0 || block.open < first))
                    first = block.open;
            }
        }
    }
    // The unit is empty when that first line starts in column one. A tab is the fallback only when
    // the main file has no such content at all.
    m_unit = first >= 0 ? leadingBlanks(document.lines()[first].raw) : QByteArrayLiteral("\t");
}

ConfigEditor::~ConfigEditor() = default;

// Only the path is reset here. Recorded changes stay in the members, so a second call would add
// its changes to those of the first.
bool ConfigEditor::apply(const ViewNode& edited)
{
    m_path.clear();
    return applyNode(m_doc.root(), edited);
}

QString ConfigEditor::pathText() const
{
    return ProfileView::pathText(m_path);
}

// Returns false like the other fail helpers, so a caller can report and leave in one statement.
// Both texts go into one arg() call, so a %2 inside the first is not taken for a placeholder.
bool ConfigEditor::failIncluded(const QString& what, int file)
{
    m_error = tr("%1 comes from the included file %2, which Tavro does not change. Change it in that file.")
                  .arg(what, m_doc.files().value(file));
    return false;
}

// Callers have m_path at the parent of the node, so the node's name is added just for the message
// and taken off again.
bool ConfigEditor::failIncludedNode(const ConfigNode& node, int file)
{
    m_path.append(node.name);
    const QString what = pathText();
    m_path.removeLast();
    return failIncluded(what, file);
}

// Takes an index into lines(), not an editor line number; the two differ once a physical line is
// split into several entries.
bool ConfigEditor::failLongLine(int line)
{
    m_error = tr("Line %1 of %2 is longer than the Kerberos library reads at once; Tavro does not change it.")
                  .arg(m_doc.lineNumber(line))
                  .arg(m_doc.files().value(kMainFile));
    return false;
}

bool ConfigEditor::failName(const QByteArray& name, const QString& problem)
{
    m_error = tr("The name \"%1\" in %2 cannot be written into the configuration: %3.")
                  .arg(QString::fromUtf8(name), pathText(), problem);
    return false;
}

bool ConfigEditor::failValue(const QByteArray& value, const QString& problem)
{
    m_error = tr("The value \"%1\" of %2 cannot be written into the configuration: %3.")
                  .arg(QString::fromUtf8(value), pathText(), problem);
    return false;
}

bool ConfigEditor::applyNode(const ConfigNode& node, const ViewNode& edited)
{
    // The union of old and edited names visits each name once. A name found only in the tree is
    // then handled with an empty list, which deletes all its values.
    std::set<QByteArray> names;
    for (const ConfigRelation& relation : node.relations)
        names.insert(relation.name);
    for (const auto& [name, values] : edited.relations)
        names.insert(name);
    static const QList<QByteArray> kNone;
    for (const QByteArray& name : names) {
        const QList<QByteArray>* values = edited.values(name);
        if (!applyRelation(node, name, values ? *values : kNone))
            return false;
    }

    // Sections are matched by name from here on, so two edited ones with the same name could not
    // be told apart.
    if (edited.duplicateSections) {
        m_error =
            tr("%1 would hold two subsections of the same name, which the file cannot keep apart.").arg(pathText());
        return false;
    }
    // Subsections on both sides are edited in place. The rest is collected first, because a rename
    // shows only when all the vanished and all the new names are known.
    std::vector<const ConfigNode*> removed;
    for (const auto& child : node.sections) {
        if (const ViewNode* editedChild = edited.section(child->name)) {
            m_path.append(child->name);
            const bool ok = applyNode(*child, *editedChild);
            m_path.removeLast();
            if (!ok)
                return false;
        } else {
            removed.push_back(child.get());
        }
    }
    std::vector<QByteArray> added;
    for (const auto& [name, child] : edited.sections) {
        if (!node.section(name))
            added.push_back(name);
    }

    // A subsection that went away while one of the same content, or sharing a value with it, came is a rename.
    std::vector<std::pair<const ConfigNode*, QByteArray>> renames;
    // Each vanished section takes the first new name that matches, and both leave their lists, so
    // neither can be paired twice. What remains afterwards is really removed or added.
    auto pairUp = [&](auto&& matches) {
        for (auto it = removed.begin(); it != removed.end();) {
            const ViewNode old = viewOf(**it);
            const auto match = std::find_if(added.begin(), added.end(), [&](const QByteArray& name) {
                return matches(old, *edited.section(name));
            });
            if (match == added.end()) {
                ++it;
                continue;
            }
            renames.emplace_back(*it, *match);
            added.erase(match);
            it = removed.erase(it);
        }
    };
    // Identical content is paired first, so a looser match on one shared value cannot take the
    // partner of an exact one.
    pairUp([](const ViewNode& old, const ViewNode& now) { return old == now; });
    pairUp([](const ViewNode& old, const ViewNode& now) { return sharesAValue(old, now); });

    // Renaming changes just the opening lines; the second step applies what else differs. If OLD
    // with kdc = h1 became NEW with kdc = h1 and h2, the header is rewritten and one kdc line is
    // inserted.
    for (const auto& [old, name] : renames) {
        if (!renameNode(*old, name))
            return false;
        m_path.append(name);
        const bool ok = applyNode(*old, *edited.section(name));
        m_path.removeLast();
        if (!ok)
            return false;
    }
    for (const ConfigNode* old : removed) {
        if (!removeNode(*old))
            return false;
    }
    for (const QByteArray& name : added) {
        if (!addNode(node, name, *edited.section(name)))
            return false;
    }
    return true;
}

bool ConfigEditor::applyRelation(const ConfigNode& node, const QByteArray& name, const QList<QByteArray>& edited)
{
    std::vector<const ConfigRelation*> old;
    for (const ConfigRelation& relation : node.relations) {
        if (relation.name == name)
            old.push_back(&relation);
    }
    // Equal lists in equal order need no edit. Leaving here lets unchanged values from included
    // files or overlong lines pass without an error.
    if (old.size() == static_cast<std::size_t>(edited.size()) &&
        std::equal(old.begin(), old.end(), edited.begin(),
                   [](const ConfigRelation* relation, const QByteArray& value) { return relation->value == value; }))
        return true;

    m_path.append(name);
    // Restores the path on every return below. Code that takes the name off for a while must put
    // it back before returning, or the guard would remove the parent's name.
    struct PathGuard
    {
        QList<QByteArray>& path;
        ~PathGuard() { path.removeLast(); }
    } guard{m_path};

    const std::vector<Op> ops = alignValues(old, edited);
    std::size_t oldAt = 0;
    qsizetype editedAt = 0;
    const ConfigRelation* previousKept = nullptr;
    std::size_t op = 0;
    // Each pass takes either one kept value or a whole run of deletions and insertions up to the
    // next kept one. oldAt and editedAt advance with the operations, so they always point at the
    // next unused entries.
    while (op < ops.size()) {
        if (ops[op] == Op::Keep) {
            previousKept = old[oldAt++];
            ++editedAt;
            ++op;
            continue;
        }
        std::vector<const ConfigRelation*> deletions;
        QList<QByteArray> insertions;
        for (; op < ops.size() && ops[op] != Op::Keep; ++op) {
            if (ops[op] == Op::Delete)
                deletions.push_back(old[oldAt++]);
            else
                insertions.append(edited[editedAt++]);
        }
        // The run stopped at a Keep or at the end, so the next old entry, if there is one, is a
        // value that stays.
        const ConfigRelation* nextKept = oldAt < old.size() ? old[oldAt] : nullptr;

        // All values of the run are checked before any of its lines is changed. Only lines of the
        // main file can be edited, and relation->line indexes m_doc.lines() only when the
        // relation's file is the main one.
        for (const ConfigRelation* relation : deletions) {
            if (relation->file != kMainFile)
                return failIncluded(tr("The value \"%1\" of %2").arg(QString::fromUtf8(relation->value), pathText()),
                                    relation->file);
            if (m_doc.lines()[relation->line].longLine)
                return failLongLine(relation->line);
        }
        if (!insertions.isEmpty()) {
            if (const QString problem = ConfigSyntax::nameProblem(name); !problem.isEmpty())
                return failName(name, problem);
        }
        for (const QByteArray& value : insertions) {
            if (const QString problem = ConfigSyntax::valueProblem(value); !problem.isEmpty())
                return failValue(value, problem);
        }

        // Old [a, b] against edited [c] gives two deletions and one insertion: replaced is 1, so
        // the line of a is rewritten to hold c and the line of b is deleted.
        const std::size_t replaced = std::min(deletions.size(), static_cast<std::size_t>(insertions.size()));
        for (std::size_t i = 0; i < replaced; ++i) {
            const ConfigLine& line = m_doc.lines()[deletions[i]->line];
            // Everything before the value is copied, so the indentation, the name with any marker
            // and the spacing around the equals sign survive.
            m_replaced[deletions[i]->line] =
                line.raw.left(line.valueStart) + ConfigSyntax::valueText(insertions[i]) + trailingLineEnd(line.raw);
        }
        for (std::size_t i = replaced; i < deletions.size(); ++i)
            m_deleted[deletions[i]->line] = 1;
        if (replaced == static_cast<std::size_t>(insertions.size()))
            continue;

        Place place;
        auto nextTo = [&](Place::Kind kind, int line) {
            place.kind = kind;
            place.line = line;
            place.templateLine = line;
            place.indent = leadingBlanks(m_doc.lines()[line].raw);
        };
        // Surplus values go next to a neighbour of the same name, because the order of values
        // matters. A neighbour that is a piece of a split line is passed over where inserting
        // there could cut the physical line in two.
        if (replaced > 0) {
            nextTo(Place::After, deletions[replaced - 1]->line);
        } else if (previousKept && previousKept->file == kMainFile && !m_doc.lines()[previousKept->line].continues) {
            nextTo(Place::After, previousKept->line);
        } else if (nextKept && nextKept->file == kMainFile && !m_doc.lines()[nextKept->line].longLine) {
            nextTo(Place::Before, nextKept->line);
        } else {
            // nodePlace() works on the node that holds the relation, so the relation's name must
            // not be in the path its error messages use.
            m_path.removeLast();
            std::optional<Place> at = nodePlace(node);
            m_path.append(name);
            if (!at)
                return false;
            place = *at;
        }
        // All surplus values go to one place and insert() appends, so they come out in the edited
        // order.
        for (qsizetype i = static_cast<qsizetype>(replaced); i < insertions.size(); ++i)
            insert(place, {relationLine(place, name, insertions[i])});
    }
    return true;
}

bool ConfigEditor::renameNode(const ConfigNode& node, const QByteArray& newName)
{
    const bool topLevel = node.parent == &m_doc.root();
    const QString problem = topLevel ? ConfigSyntax::sectionNameProblem(newName) : ConfigSyntax::nameProblem(newName);
    if (!problem.isEmpty())
        return failName(newName, problem);
    // The reader merges every block of one name, so all of them must be renamable. Changing only
    // some would split the section in two; the check therefore runs over all blocks before any is
    // changed.
    for (const ConfigBlock& block : node.blocks) {
        if (block.file != kMainFile)
            return failIncludedNode(node, block.file);
        if (m_doc.lines()[block.open].longLine)
            return failLongLine(block.open);
    }
    for (const ConfigBlock& block : node.blocks) {
        const ConfigLine& line = m_doc.lines()[block.open];
        // Only the bytes of the name are swapped. For "[old]*" the name spans 1 to 4, so "[" and
        // "]*" stay around the new name.
        m_replaced[block.open] = line.raw.left(line.nameStart) + newName + line.raw.mid(line.nameEnd);
    }
    return true;
}

bool ConfigEditor::removeNode(const ConfigNode& node)
{
    const std::vector<ConfigLine>& lines = m_doc.lines();
    const int count = static_cast<int>(lines.size());
    std::vector<std::pair<int, int>> ranges;
    for (const ConfigBlock& block : node.blocks) {
        if (block.file != kMainFile)
            return failIncludedNode(node, block.file);
        int last = block.open;
        if (node.parent == &m_doc.root()) {
            // A top-level section has no closing line, so its end is its last line of content
            // before the next header. In "[a]", "x = 1", "# note", "[b]" the range stops at x = 1
            // and the comment stays.
            for (int i = block.open + 1; i < count && lines[i].kind != LineKind::SectionHeader; ++i) {
                const LineKind kind = lines[i].kind;
                if (kind == LineKind::Relation || kind == LineKind::SubsectionOpen || kind == LineKind::OpenBrace ||
                    kind == LineKind::CloseBrace)
                    last = i;
            }
        } else {
            // A block the file never closes reaches to the last line.
            last = block.close >= 0 ? block.close : count - 1;
        }
        for (int i = block.open; i <= last; ++i) {
            if (lines[i].longLine)
                return failLongLine(i);
        }
        ranges.emplace_back(block.open, last);
    }
    // Deletion starts only after every block has passed the checks. Include lines inside a range
    // are kept, since what they pull in is not part of the removed text.
    for (const auto& [first, last] : ranges) {
        for (int i = first; i <= last; ++i) {
            if (lines[i].kind != LineKind::Include && lines[i].kind != LineKind::IncludeDir)
                m_deleted[i] = 1;
        }
    }
    // The reader takes the first section line only in the first column: an indented one after it must not become
    // the first.
    for (int i = 0; i < count; ++i) {
        if (lines[i].kind != LineKind::SectionHeader || m_deleted[i])
            continue;
        // Only the first header still standing matters. Earlier removals are already marked in
        // m_deleted, so the test sees their combined effect.
        if (!lines[i].raw.startsWith('[')) {
            m_path.append(node.name);
            m_error = tr("Removing %1 would leave the indented section line %2 first in %3, and the Kerberos "
                         "library skips an indented first section line. Tavro does not change the file.")
                          .arg(pathText())
                          .arg(m_doc.lineNumber(i))
                          .arg(m_doc.files().value(kMainFile));
            m_path.removeLast();
            return false;
        }
        break;
    }
    return true;
}

bool ConfigEditor::addNode(const ConfigNode& parent, const QByteArray& name, const ViewNode& edited)
{
    const bool topLevel = &parent == &m_doc.root();
    m_path.append(name);
    struct PathGuard
    {
        QList<QByteArray>& path;
        ~PathGuard() { path.removeLast(); }
    } guard{m_path};
    const QString problem = topLevel ? ConfigSyntax::sectionNameProblem(name) : ConfigSyntax::nameProblem(name);
    if (!problem.isEmpty())
        return failName(name, problem);
    // The name is taken off while the parent's place is looked up, so errors there name the
    // parent, and it is put back before the guard can run.
    m_path.removeLast();
    std::optional<Place> place = nodePlace(parent);
    m_path.append(name);
    if (!place)
        return false;
    // The block is placed while still empty. The insertion holds a pointer to it, so what
    // fillBlock() adds later appears at that place.
    Block* block = newBlock(*place, name, topLevel);
    return fillBlock(*block, edited);
}

// Writes a whole view into a new block, relations first and then subsections by recursion. Nothing
// here exists in the file yet, so only names and values need checking.
bool ConfigEditor::fillBlock(Block& block, const ViewNode& edited)
{
    Place inside;
    inside.kind = Place::InBlock;
    inside.block = &block;
    inside.indent = block.contentIndent;
    for (const auto& [name, values] : edited.relations) {
        m_path.append(name);
        if (const QString problem = ConfigSyntax::nameProblem(name); !problem.isEmpty())
            return failName(name, problem);
        for (const QByteArray& value : values) {
            if (const QString problem = ConfigSyntax::valueProblem(value); !problem.isEmpty())
                return failValue(value, problem);
            insert(inside, {relationLine(inside, name, value)});
        }
        m_path.removeLast();
    }
    if (edited.duplicateSections) {
        m_error =
            tr("%1 would hold two subsections of the same name, which the file cannot keep apart.").arg(pathText());
        return false;
    }
    for (const auto& [name, child] : edited.sections) {
        m_path.append(name);
        if (const QString problem = ConfigSyntax::nameProblem(name); !problem.isEmpty())
            return failName(name, problem);
        Block* inner = newBlock(inside, name, false);
        if (!fillBlock(*inner, child))
            return false;
        m_path.removeLast();
    }
    return true;
}

// Finds where new content of a node goes, or sets m_error and returns nothing. For the root that
// is the end of the file, which is no use while a block is still open there, as a new section
// would land inside it.
std::optional<ConfigEditor::Place> ConfigEditor::nodePlace(const ConfigNode& node)
{
    Place place;
    if (&node == &m_doc.root()) {
        if (m_doc.unclosedBlock() >= 0) {
            m_error = tr("%1 ends inside the { } block opened on line %2, so Tavro cannot add a section after it. "
                         "Close the block first.")
                          .arg(m_doc.files().value(kMainFile))
                          .arg(m_doc.lineNumber(m_doc.unclosedBlock()));
            return std::nullopt;
        }
        place.kind = Place::End;
        return place;
    }
    const std::vector<ConfigLine>& lines = m_doc.lines();
    int anchor = -1;
    int lastRelation = -1;
    int lastChildOpen = -1;
    int lastOpen = -1;
    // The anchor becomes the furthest main-file line known to belong to the node, so with several
    // blocks of one name new content goes into the last.
    for (const ConfigBlock& block : node.blocks) {
        if (block.file != kMainFile)
            continue;
        if (block.brace < 0) {
            m_error = tr("%1 ends after \"name =\" on line %2 without the { that must follow, so Tavro cannot add "
                         "to that block.")
                          .arg(m_doc.files().value(kMainFile))
                          .arg(m_doc.lineNumber(block.open));
            return std::nullopt;
        }
        anchor = std::max(anchor, block.brace);
        lastOpen = std::max(lastOpen, block.open);
    }
    if (anchor < 0) {
        // Known only from included files: this file gets a block of its own for it.
        const auto found = m_nodeBlocks.find(&node);
        // A second addition to the same node reuses the block made for the first instead of
        // opening another.
        if (found != m_nodeBlocks.end()) {
            place.kind = Place::InBlock;
            place.block = found->second;
            place.indent = found->second->contentIndent;
            return place;
        }
        const bool topLevel = node.parent == &m_doc.root();
        const QString problem =
            topLevel ? ConfigSyntax::sectionNameProblem(node.name) : ConfigSyntax::nameProblem(node.name);
        if (!problem.isEmpty()) {
            failName(node.name, problem);
            return std::nullopt;
        }
        // The parent may itself be missing from the main file, so this can create a chain of
        // blocks. It ends at the root, which is handled at the top.
        std::optional<Place> outer = nodePlace(*node.parent);
        if (!outer)
            return std::nullopt;
        Block* block = newBlock(*outer, node.name, topLevel);
        m_nodeBlocks[&node] = block;
        place.kind = Place::InBlock;
        place.block = block;
        place.indent = block->contentIndent;
        return place;
    }
    for (const ConfigRelation& relation : node.relations) {
        if (relation.file == kMainFile) {
            anchor = std::max(anchor, relation.line);
            lastRelation = std::max(lastRelation, relation.line);
        }
    }
    // Closing lines of subsections push the anchor past them, so new content does not fall inside
    // a child's braces.
    for (const auto& child : node.sections) {
        for (const ConfigBlock& block : child->blocks) {
            if (block.file != kMainFile)
                continue;
            lastChildOpen = std::max(lastChildOpen, block.open);
            if (block.close >= 0)
                anchor = std::max(anchor, block.close);
        }
    }
    // The anchor may be the first piece of a split line; inserting must wait until its last piece.
    while (anchor + 1 < static_cast<int>(lines.size()) && lines[anchor].continues)
        ++anchor;
    place.kind = Place::After;
    place.line = anchor;
    // Indentation follows the nearest model: the last relation, then the last subsection, then the
    // file's unit, added to the block's own indentation when nested. Only a relation also serves
    // as template for the separator.
    if (lastRelation >= 0) {
        place.indent = leadingBlanks(lines[lastRelation].raw);
        place.templateLine = lastRelation;
    } else if (lastChildOpen >= 0) {
        place.indent = leadingBlanks(lines[lastChildOpen].raw);
    } else if (node.parent == &m_doc.root()) {
        place.indent = m_unit;
    } else {
        place.indent = leadingBlanks(lines[lastOpen].raw) + (m_unit.isEmpty() ? QByteArrayLiteral("\t") : m_unit);
    }
    return place;
}

// With indent and unit both a tab, X gives a header of tab and "X = {", contents indented by two
// tabs, and a footer of tab and "}". A top-level section gets no footer.
ConfigEditor::Block* ConfigEditor::newBlock(const Place& place, const QByteArray& name, bool topLevel)
{
    auto block = std::make_unique<Block>();
    if (topLevel) {
        block->header = '[' + name + ']' + m_eol;
        block->contentIndent = m_unit;
    } else {
        const QByteArray indent = indentFor(place.indent, name);
        block->header = indent + name + " = {" + m_eol;
        block->contentIndent = indent + (m_unit.isEmpty() ? QByteArrayLiteral("\t") : m_unit);
        block->footer = indent + '}' + m_eol;
    }
    Block* raw = block.get();
    // m_blocks owns the block and insertions keep a plain pointer. The pointer stays valid as the
    // vector grows, because only the unique_ptr moves.
    m_blocks.push_back(std::move(block));
    insert(place, {QByteArray(), raw}, topLevel);
    return raw;
}

void ConfigEditor::insert(const Place& place, Insertion insertion, bool topLevelBlock)
{
    switch (place.kind) {
    case Place::Before:
        m_before[place.line].push_back(std::move(insertion));
        break;
    case Place::After:
        m_after[place.line].push_back(std::move(insertion));
        break;
    case Place::InBlock:
        place.block->items.push_back(std::move(insertion));
        break;
    case Place::End:
        if (topLevelBlock) {
            // A blank line separates a new section from what precedes it. It is left out when
            // nothing has been added at the end yet and the file is empty or already ends in a
            // blank line.
            const bool fileEndsBlank = m_doc.lines().empty() || m_doc.lines().back().raw.trimmed().isEmpty();
            if (!m_end.empty() || !fileEndsBlank)
                m_end.push_back({m_eol});
        }
        m_end.push_back(std::move(insertion));
        break;
    }
}

QByteArray ConfigEditor::relationLine(const Place& place, const QByteArray& name, const QByteArray& value) const
{
    const QByteArray indent = indentFor(place.indent, name);
    QByteArray separator(" = ");
    if (place.templateLine >= 0) {
        const ConfigLine& line = m_doc.lines()[place.templateLine];
        // Copies the spacing of the template line: "kdc=a" has tagEnd 3 and valueStart 4, which
        // gives "=". Starting at tagEnd leaves a final marker of that line's name behind.
        if (line.kind == LineKind::Relation && line.tagEnd >= 0 && line.valueStart > line.tagEnd)
            separator = line.raw.mid(line.tagEnd, line.valueStart - line.tagEnd);
    }
    return indent + name + separator + ConfigSyntax::valueText(value) + m_eol;
}

void ConfigEditor::emitBlock(QByteArray& out, const Block& block) const
{
    out += block.header;
    for (const Insertion& item : block.items) {
        if (item.block)
            emitBlock(out, *item.block);
        else
            out += item.line;
    }
    out += block.footer;
}

QByteArray ConfigEditor::text() const
{
    QByteArray out;
    const std::vector<ConfigLine>& lines = m_doc.lines();
    auto emitInsertions = [&](const std::vector<Insertion>& items) {
        for (const Insertion& item : items) {
            // The file's last line may lack a line end; without this the inserted text would be
            // joined to it.
            if (!out.isEmpty() && !out.endsWith('\n'))
                out += m_eol;
            if (item.block)
                emitBlock(out, *item.block);
            else
                out += item.line;
        }
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        emitInsertions(m_before[i]);
        // A deleted line loses only its own bytes. Insertions attached to it are still written, so
        // a deleted line can serve as an anchor.
        if (!m_deleted[i])
            out += m_replaced[i] ? *m_replaced[i] : lines[i].raw;
        emitInsertions(m_after[i]);
    }
    emitInsertions(m_end);
    return out;
}

} // namespace tavro::krb5config
