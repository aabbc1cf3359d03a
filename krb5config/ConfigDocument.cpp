// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ConfigDocument.h"

#include <QCoreApplication>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro::krb5config {

namespace {

// The profile reader takes a file with fgets into a buffer of 2048 bytes.
constexpr int kReaderLine = 2047;
// The library has no limit of its own; a file that includes itself fails there too, later.
constexpr int kMaxIncludeDepth = 32;

// The context must stay the one the translations are filed under, which is not the name of a class
// here.
QString tr(const char* text)
{
    return QCoreApplication::translate("Krb5ConfigReader", text);
}

// isspace() in the C locale, which the profile reader uses.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The names an includedir reads: no dot files; "*.conf", or only letters, digits, dashes and underscores.
bool isIncludedName(const QByteArray& name)
{
    // Tested first, so ".conf" is left out although it has the right ending. "10-corp.conf" and
    // "local_1" are read; "krb5.conf.bak" is not, because of its dots.
    if (name.startsWith('.'))
        return false;
    if (name.size() >= 5 && name.endsWith(".conf"))
        return true;
    return std::all_of(name.begin(), name.end(), isNameByte);
}

// Appends to what `content` already holds. A read broken off by a signal is tried again; after any
// other error the part read so far stays in `content`.
bool readWhole(int fd, QByteArray* content)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        content->append(buffer, count);
    }
}

} // namespace

// Gives the first child of that name or null; the pointer stays owned by this node.
ConfigNode* ConfigNode::section(const QByteArray& sectionName) const
{
    for (const auto& child : sections) {
        if (child->name == sectionName)
            return child.get();
    }
    return nullptr;
}

// Does not look for a child of the same name; the parser asks section() first to keep names unique
// under a parent. Children are held by pointer, so the address returned stays valid when the list
// grows.
ConfigNode* ConfigNode::addSection(const QByteArray& sectionName)
{
    auto child = std::make_unique<ConfigNode>();
    child->name = sectionName;
    child->parent = this;
    sections.push_back(std::move(child));
    return sections.back().get();
}

// Walks the text line by line and fills the document's tree, its list of files and, for the main
// file only, its lines. Each file has a FileState of its own, while all of them add to the one
// tree under m_root. The first error is stored by fail() and its false goes up through every level
// of inclusion; the document then keeps what was read until there.
class ConfigDocument::Parser
{
public:
    explicit Parser(ConfigDocument& document) : m_doc(document) {}

    // Called again through parseLine() for each included file, with `depth` one higher each time.
    bool parseFile(const QByteArray& content, int file, int depth)
    {
        FileState state;
        state.file = file;
        int position = 0;
        int physical = 1;
        bool continuation = false;
        while (position < content.size()) {
            const int newline = content.indexOf('\n', position);
            int end = newline < 0 ? content.size() : newline + 1;
            bool cut = false;
            // The line end counts towards the limit. A line of 5000 bytes with its line end
            // becomes pieces of 2047, 2047 and 906 bytes: all three are marked longLine, the first
            // two also continues. Each piece is then parsed as a line in its own right.
            if (end - position > kReaderLine) {
                end = position + kReaderLine;
                cut = true;
            }
            ConfigLine line;
            line.raw = content.mid(position, end - position);
            line.longLine = cut || continuation;
            line.continues = cut;
            // Lines are kept for the main file only, so what comes from an included file has the
            // index -1. The index is taken before the line is stored and so is the place it will
            // get.
            const int index = file == kMain ? static_cast<int>(m_doc.m_lines.size()) : -1;
            if (!parseLine(line, state, index, physical, depth))
                return false;
            if (file == kMain)
                m_doc.m_lines.push_back(std::move(line));
            continuation = cut;
            // The pieces of one long line share its number, so errors name the line an editor
            // shows.
            if (!cut)
                ++physical;
            position = end;
        }
        if (file == kMain && !state.openBlocks.empty()) {
            // The front is the outermost open block. A missing brace is noted and is not a parse
            // error.
            const auto& [node, block] = state.openBlocks.front();
            m_doc.m_unclosedBlock = node->blocks[block].open;
        }
        return true;
    }

    static constexpr int kMain = 0;

private:
    // InitComment lasts until the first section line, GetOpenBrace for the one line after "name ="
    // with nothing behind it; otherwise StandardLine holds.
    enum class State { InitComment, StandardLine, GetOpenBrace };

    struct FileState
    {
        State state = State::InitComment;
        // Goes up and down together with openBlocks. As both belong to one file, a block cannot be
        // closed from a file included in it.
        int groupLevel = 0;
        int file = 0;
        // Null until the first section line. Relations are read only in StandardLine, which is
        // entered by such a line, so it is set by the time they use it.
        ConfigNode* current = nullptr;
        // A node and the position in its blocks, not a pointer to the block, since the list of
        // blocks may move when it grows.
        std::vector<std::pair<ConfigNode*, std::size_t>> openBlocks;
    };

    bool fail(const FileState& state, int physical, const QString& what)
    {
        m_doc.m_error = tr("%1, line %2: %3").arg(m_doc.m_files.value(state.file)).arg(physical).arg(what);
        return false;
    }

    bool parseLine(ConfigLine& line, FileState& state, int index, int physical, int depth)
    {
        QByteArray text = line.raw;
        // The library handles the line as a C string and sees nothing after a zero byte; line.raw
        // keeps all of it.
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        const int size = text.size();
        const char* s = text.constData();
        // Reading past the end gives a zero byte, which is not blank, so the tests for "include"
        // and the like need no check of the length.
        auto at = [&](int i) { return i < size ? s[i] : '\0'; };
        auto restFrom = [&](int from) {
            while (from < size && isBlank(s[from]))
                ++from;
            int end = size;
            while (end > from && (s[end - 1] == '\n' || s[end - 1] == '\r'))
                --end;
            return text.mid(from, end - from);
        };

        // Looked for before the state is considered, so an include is followed anywhere, even
        // inside a { } block, and leaves the state as it was. "includedir" does not match here, as
        // its eighth character is a d and not a blank.
        if (text.startsWith("include") && isBlank(at(7))) {
            line.kind = LineKind::Include;
            return includeFile(restFrom(7), state, physical, depth);
        }
        if (text.startsWith("includedir") && isBlank(at(10))) {
            line.kind = LineKind::IncludeDir;
            return includeDirectory(restFrom(10), state, physical, depth);
        }
        switch (state.state) {
        case State::InitComment:
            if (text.startsWith("module") && isBlank(at(6))) {
                if (state.file == kMain)
                    return fail(state, physical,
                                tr("a module line hands this configuration to a plug-in (%1); Tavro cannot "
                                   "change such a file")
                                    .arg(QString::fromUtf8(restFrom(6))));
                return fail(state, physical, tr("an included file cannot have a module line"));
            }
            // The bracket must be the very first character: an indented "[libdefaults]" still
            // belongs to the prologue. An included file starts in this state too and needs a
            // section line of its own before its relations count.
            if (at(0) != '[') {
                line.kind = LineKind::Prologue;
                return true;
            }
            state.state = State::StandardLine;
            return parseStandardLine(line, text, state, index, physical);
        case State::StandardLine:
            return parseStandardLine(line, text, state, index, physical);
        case State::GetOpenBrace: {
            int cp = 0;
            while (cp < size && isBlank(s[cp]))
                ++cp;
            // A blank line or a comment fails here as well, as only a { may follow. What stands
            // behind the { is not looked at.
            if (at(cp) != '{')
                return fail(state, physical, tr("after \"name =\" the next line must start with {"));
            state.state = State::StandardLine;
            line.kind = LineKind::OpenBrace;
            if (!state.openBlocks.empty()) {
                auto& [node, block] = state.openBlocks.back();
                // Completes the block that was opened with -1 for its brace.
                node->blocks[block].brace = index;
            }
            return true;
        }
        }
        return true;
    }

    bool parseStandardLine(ConfigLine& line, const QByteArray& text, FileState& state, int index, int physical)
    {
        const char* s = text.constData();
        int size = text.size();
        if (size == 0) {
            line.kind = LineKind::Blank;
            return true;
        }
        if (s[0] == '#' || s[0] == ';') {
            line.kind = LineKind::Comment;
            return true;
        }
        while (size > 0 && (s[size - 1] == '\n' || s[size - 1] == '\r'))
            --size;
        int cp = 0;
        while (cp < size && isBlank(s[cp]))
            ++cp;
        if (cp == size) {
            line.kind = LineKind::Blank;
            return true;
        }
        const char ch = s[cp];
        if (ch == '#' || ch == ';') {
            line.kind = LineKind::Comment;
            return true;
        }
        if (ch == '[') {
            if (state.groupLevel > 0)
                return fail(state, physical, tr("a [section] line inside a { } block"));
            // The first ] ends the name, so a name cannot contain one.
            const char* close = static_cast<const char*>(std::memchr(s + cp + 1, ']', size - cp - 1));
            if (!close)
                return fail(state, physical, tr("a section line must look like [name]"));
            const int closeAt = static_cast<int>(close - s);
            // One * directly after the ] is accepted; after it only blanks may follow.
            int after = closeAt + 1;
            if (after < size && s[after] == '*')
                ++after;
            while (after < size && isBlank(s[after]))
                ++after;
            if (after < size)
                return fail(state, physical, tr("a section line must look like [name]"));
            const QByteArray name = text.mid(cp + 1, closeAt - cp - 1);
            // A section that appears again, in this file or an included one, adds to the same
            // node; only its blocks tell the places apart.
            ConfigNode* node = m_doc.m_root->section(name);
            if (!node)
                node = m_doc.m_root->addSection(name);
            // The header line stands for both the opening and the brace. The end stays -1, since a
            // section has no closing line.
            node->blocks.push_back({state.file, index, index, -1});
            state.current = node;
            line.kind = LineKind::SectionHeader;
            line.nameStart = cp + 1;
            line.nameEnd = closeAt;
            line.tagEnd = closeAt;
            return true;
        }
        if (ch == '}') {
            if (state.groupLevel == 0)
                return fail(state, physical, tr("a } without a { before it"));
            if (!state.openBlocks.empty()) {
                auto& [node, block] = state.openBlocks.back();
                node->blocks[block].close = index;
                state.openBlocks.pop_back();
            }
            // Never goes above the section, because groupLevel is 0 there and the test above has
            // already failed.
            state.current = state.current->parent;
            --state.groupLevel;
            line.kind = LineKind::CloseBrace;
            return true;
        }

        const int tag = cp;
        const char* equals = static_cast<const char*>(std::memchr(s + cp, '=', size - cp));
        if (!equals || equals == s + tag)
            return fail(state, physical, tr("a line that is not name = value"));
        const int equalsAt = static_cast<int>(equals - s);
        int tagEnd = tag;
        // The tag ends at the first blank, and only blanks may lie between it and the =. So "kdc
        // = x" is accepted and "my kdc = x" is an error.
        while (tagEnd < equalsAt && !isBlank(s[tagEnd]))
            ++tagEnd;
        for (int i = tagEnd; i < equalsAt; ++i) {
            if (!isBlank(s[i]))
                return fail(state, physical, tr("a line that is not name = value"));
        }
        int value = equalsAt + 1;
        while (value < size && isBlank(s[value]))
            ++value;

        bool subsection = false;
        bool awaitBrace = false;
        QByteArray valueText;
        if (value < size && s[value] == '"') {
            valueText = unquote(s, value + 1, size);
        } else if (value == size) {
            subsection = true;
            awaitBrace = true;
        } else if (s[value] == '{') {
            int rest = value + 1;
            while (rest < size && isBlank(s[rest]))
                ++rest;
            // Only a { with nothing but blanks behind it opens a subsection; "name = { x" is a
            // relation with the value "{ x".
            if (rest == size)
                subsection = true;
        }
        // Null means not read yet. unquote() returns an empty but not null array for "", so an
        // empty quoted value is not replaced by its two quotes here.
        if (!subsection && valueText.isNull()) {
            int end = size - 1;
            while (end > value && isBlank(s[end]))
                --end;
            valueText = text.mid(value, end - value + 1);
        }

        QByteArray name = text.mid(tag, tagEnd - tag);
        // The name is kept without its * and what follows it. For "kdc* = x" nameStart is 0,
        // nameEnd 3 and tagEnd 4, so the marker lies between the last two.
        const int star = name.indexOf('*');
        if (star >= 0)
            name.truncate(star);
        line.nameStart = tag;
        line.nameEnd = tag + static_cast<int>(name.size());
        line.tagEnd = tagEnd;

        if (subsection) {
            // A subsection opened twice under one parent shares a node and gets one block for each
            // opening.
            ConfigNode* child = state.current->section(name);
            if (!child)
                child = state.current->addSection(name);
            child->blocks.push_back({state.file, index, awaitBrace ? -1 : index, -1});
            state.openBlocks.emplace_back(child, child->blocks.size() - 1);
            state.current = child;
            ++state.groupLevel;
            if (awaitBrace)
                state.state = State::GetOpenBrace;
            line.kind = LineKind::SubsectionOpen;
            return true;
        }
        state.current->relations.push_back({name, valueText, state.file, index});
        line.kind = LineKind::Relation;
        line.valueStart = value;
        return true;
    }

    // A "quoted value": \n, \t and \b stand for their characters, a backslash before anything else for that
    // character; the value ends at the next quote or the end of the line, and what follows is ignored.
    static QByteArray unquote(const char* s, int from, int size)
    {
        QByteArray out("");
        for (int i = from; i < size && s[i] != '"'; ++i) {
            if (s[i] != '\\') {
                out.append(s[i]);
                continue;
            }
            // A backslash as the last character has nothing to escape and stands for itself.
            if (i + 1 >= size) {
                out.append('\\');
                break;
            }
            const char next = s[++i];
            out.append(next == 'n' ? '\n' : next == 't' ? '\t' : next == 'b' ? '\b' : next);
        }
        return out;
    }

    bool includeFile(const QByteArray& path, const FileState& state, int physical, int depth)
    {
        const QString name = QFile::decodeName(path);
        // The main file has depth 0, so files are read down to depth 32, and an include line in
        // the last of them fails. This is what ends a file that includes itself.
        if (depth >= kMaxIncludeDepth)
            return fail(state, physical, tr("the included files nest too deep (does %1 include itself?)").arg(name));
        // Noted before the file is opened, so that a file that cannot be read is listed as a
        // source too.
        m_doc.m_sources.push_back({name, false});
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Saved at once, because the calls that build the message may change errno.
            const int error = errno;
            return fail(
                state, physical,
                tr("the included file %1 cannot be read: %2").arg(name, QString::fromLocal8Bit(strerror(error))));
        }
        // A folder opens but reads nothing, for the library as here.
        QByteArray content;
        readWhole(fd, &content);
        ::close(fd);
        m_doc.m_files.append(name);
        // The file was just appended, so its number is the last index. A file included twice is
        // listed twice, with two numbers.
        return parseFile(content, static_cast<int>(m_doc.m_files.size()) - 1, depth + 1);
    }

    bool includeDirectory(const QByteArray& path, const FileState& state, int physical, int depth)
    {
        const QString name = QFile::decodeName(path);
        m_doc.m_sources.push_back({name, true});
        DIR* dir = ::opendir(path.constData());
        if (!dir) {
            const int error = errno;
            return fail(
                state, physical,
                tr("the included folder %1 cannot be read: %2").arg(name, QString::fromLocal8Bit(strerror(error))));
        }
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray entryName(entry->d_name);
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        ::closedir(dir);
        // readdir() gives no fixed order. The names are sorted by their bytes, so "10-a.conf" is
        // read before "9-b.conf" and the order of values is the same on every run.
        std::sort(names.begin(), names.end());
        // "includedir /etc/krb5.conf.d/" is the usual spelling: no doubled slash in the names we report.
        const QByteArray folder = path.endsWith('/') ? path : path + '/';
        for (const QByteArray& entryName : names) {
            // The depth is passed on unchanged, as includeFile() does the counting. The first file
            // that fails ends the whole parse.
            if (isIncludedName(entryName) && !includeFile(folder + entryName, state, physical, depth))
                return false;
        }
        return true;
    }

    ConfigDocument& m_doc;
};

ConfigDocument::ConfigDocument() : m_root(std::make_unique<ConfigNode>()) {}
ConfigDocument::~ConfigDocument() = default;
// The tree hangs on a pointer, so a move leaves the nodes where they are and their parent pointers
// stay right.
ConfigDocument::ConfigDocument(ConfigDocument&&) noexcept = default;
ConfigDocument& ConfigDocument::operator=(ConfigDocument&&) noexcept = default;

// The path is used only as the name of file 0, for messages; the text comes from `content`. The
// parser's result is not needed, since a failure has left its message in the document.
ConfigDocument ConfigDocument::parse(const QByteArray& content, const QString& path)
{
    ConfigDocument document;
    document.m_files.append(path);
    Parser parser(document);
    parser.parseFile(content, Parser::kMain, 0);
    return document;
}

namespace {

// Gathers the values of a repeated name in the order they were read, with those of an included
// file at the place of its include line. Sections without relations are visited too.
void addView(const ConfigNode& node, ViewNode& view)
{
    for (const ConfigRelation& relation : node.relations)
        view.valuesFor(relation.name).append(relation.value);
    for (const auto& child : node.sections)
        addView(*child, view.sectionFor(child->name));
}

} // namespace

ViewNode viewOf(const ConfigNode& node)
{
    ViewNode view;
    addView(node, view);
    return view;
}

ViewNode ConfigDocument::view() const
{
    return viewOf(*m_root);
}

// Turns an index into the stored lines into a line number counted from 1. With a first line cut
// into three pieces, the indexes 0, 1 and 2 all give 1 and index 3 gives 2.
int ConfigDocument::lineNumber(int index) const
{
    int number = 1;
    for (int i = 0; i < index && i < static_cast<int>(m_lines.size()); ++i) {
        if (!m_lines[i].continues)
            ++number;
    }
    return number;
}

// The line end most lines use. A tie, or a file without any line end, gives "\n"; pieces of a cut
// line without a line end are not counted.
QByteArray ConfigDocument::lineEnd() const
{
    int crlf = 0;
    int lf = 0;
    for (const ConfigLine& line : m_lines) {
        if (line.raw.endsWith("\r\n"))
            ++crlf;
        else if (line.raw.endsWith('\n'))
            ++lf;
    }
    return crlf > lf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

} // namespace tavro::krb5config
