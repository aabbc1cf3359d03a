// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/RegistryDocument.h"

#include <QHash>

#include <algorithm>

namespace tavro {
namespace {

// Parses a settings text into lines, groups and a sorted hash index, and builds edited copies of
// that text. The constructor makes one pass and keeps offsets and kinds instead of decoded values;
// a lookup goes from the index to candidate lines and parses those again. Edits locate a line or
// an insertion point and splice bytes around it into a new array. The document itself stays
// unchanged, so a result must be parsed into a new document before it can be queried.
enum LineKind : quint8 { Blank, Comment, GroupHeader, Value, Unparsed };

/// Lines not understood that are kept with their text for the report; the rest are only counted.
constexpr std::size_t kProblemSamples = 5;
constexpr qsizetype kProblemTextLimit = 200;

// For a header, name holds the group's name. The default kind is Unparsed, so a plain "return {}"
// in parseLine() rejects the line.
struct ParsedLine
{
    LineKind kind = Unparsed;
    QString name;
    RegistryData data;
};

/// Reads the quoted text that starts at `*pos`; on success `*pos` is just after its closing quote.
std::optional<QString> readQuoted(QStringView text, qsizetype* pos)
{
    QString result;
    // Starts after the opening quote without checking it. Without a closing quote, *pos stays
    // untouched.
    for (qsizetype i = *pos + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            *pos = i + 1;
            return result;
        }
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u'r' || next == u'\\' || next == u'"') {
                result += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
                // Steps over the escaped character, so that an escaped quote does not end the
                // text.
                ++i;
                continue;
            }
        }
        // Any other backslash is a character of its own, as a hand-typed path would have it.
        result += c;
    }
    return std::nullopt;
}

// Counterpart of readQuoted(): escapes the same four characters, so a text with line breaks still
// fits on one line of the file and reads back unchanged.
QString quote(const QString& text)
{
    QString result;
    result.reserve(text.size() + 2);
    result += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"') {
            result += u'\\';
            result += c;
        } else if (c == u'\n') {
            result += QLatin1String("\\n");
        } else if (c == u'\r') {
            result += QLatin1String("\\r");
        } else {
            result += c;
        }
    }
    result += u'"';
    return result;
}

// Refuses an empty text, so "dword:" without digits is not taken for zero.
bool isHexDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

/// The binary types of registry exports: hex:… and hex(N):…, which the store keeps but does not read.
bool isHexType(QStringView data)
{
    if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive))
        return true;
    if (!data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive))
        return false;
    const qsizetype close = data.indexOf(QLatin1String("):"));
    // The digits start at index 4, after "hex(". For "hex(7):" close is 5 and one digit is
    // checked; "hex():" gives 4 and a missing "):" gives -1, and both fail.
    return close > 4 && isHexDigits(data.mid(4, close - 4));
}

// Takes a line without its line end. The result must depend on these bytes alone, because lookups
// parse the line again and rely on getting what the constructor saw.
ParsedLine parseLine(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    const QStringView line = QStringView(decoded).trimmed();
    if (line.isEmpty())
        return {Blank, {}, {}};
    if (line.front() == u';' || line.front() == u'#')
        return {Comment, {}, {}};
    if (line.front() == u'[') {
        // "[]" is not a header: the empty name belongs to the values above the first group.
        if (line.size() > 2 && line.back() == u']')
            return {GroupHeader, line.mid(1, line.size() - 2).toString(), {}};
        return {};
    }

    QString name;
    // In the quoted case this is first the position of the opening quote, then the one after the
    // closing quote, and at last that of the equals sign.
    qsizetype equals = 0;
    if (line.front() == u'"') {
        std::optional<QString> quoted = readQuoted(line, &equals);
        if (!quoted)
            return {};
        name = std::move(*quoted);
        while (equals < line.size() && line[equals].isSpace())
            ++equals;
        if (equals >= line.size() || line[equals] != u'=')
            return {};
    } else {
        // An unquoted name ends at the first equals sign, so "a=b=c" is the name "a" with the text
        // "b=c".
        equals = line.indexOf(u'=');
        if (equals < 0)
            return {};
        name = line.left(equals).trimmed().toString();
        if (name.isEmpty())
            return {};
    }

    const QStringView data = line.mid(equals + 1).trimmed();
    if (data.startsWith(u'"')) {
        qsizetype end = 0;
        std::optional<QString> text = readQuoted(data, &end);
        // Text after the closing quote makes the whole line not understood, rather than being
        // dropped.
        if (!text || end != data.size())
            return {};
        return {Value, std::move(name), std::move(*text)};
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringView digits = data.mid(6).trimmed();
        // Eight digits are the most a quint32 holds, so the conversion below cannot overflow.
        // "dword:1f" gives 31.
        if (!isHexDigits(digits) || digits.size() > 8)
            return {};
        return {Value, std::move(name), static_cast<quint32>(digits.toUInt(nullptr, 16))};
    }
    // Has to come before the last return, which would take the hex data for plain text.
    if (isHexType(data))
        return {Value, std::move(name), std::monostate()};
    // Unquoted data is taken literally, without escapes; nothing after the equals sign gives an
    // empty text.
    return {Value, std::move(name), data.toString()};
}

// The null character keeps group "ab" with name "c" apart from group "a" with name "bc". Different
// names can still share a key, so a match must be confirmed by comparing the names.
quint32 indexKey(const QString& group, const QString& name)
{
    return static_cast<quint32>(qHash(group.toCaseFolded() + QChar(u'\0') + name.toCaseFolded()));
}

// Numbers are padded to eight digits: 31 under the name n becomes "n"=dword:0000001f.
QByteArray formatValue(const QString& name, const RegistryData& data)
{
    QString line = quote(name) + u'=';
    if (const auto* number = std::get_if<quint32>(&data))
        line += QStringLiteral("dword:%1").arg(*number, 8, 16, QLatin1Char('0'));
    else if (const auto* text = std::get_if<QString>(&data))
        line += quote(*text);
    return line.toUtf8();
}

} // namespace

QByteArray RegistryDocument::newFile()
{
    return QByteArrayLiteral("; Tavro settings. Edit while Tavro is not running.\n");
}

RegistryDocument::RegistryDocument(QByteArray content) : m_content(std::move(content))
{
    // Line offsets and lengths are stored as quint32, hence the limit.
    Q_ASSERT(static_cast<quint64>(m_content.size()) < 0xffffffffu);
    // The mark stays in the content but outside the first line, so edits keep it at the very
    // front.
    if (m_content.startsWith("\xEF\xBB\xBF"))
        m_start = 3;
    // Group 0 exists before any header, so that each line has a group to belong to.
    m_groups.push_back(Group{QString(), -1});
    const qsizetype size = m_content.size();
    qsizetype pos = m_start;
    while (pos < size) {
        Line line{static_cast<quint32>(pos), 0, 0, Blank, static_cast<quint32>(m_groups.size() - 1)};
        const qsizetype newline = m_content.indexOf('\n', pos);
        if (newline < 0) {
            line.length = static_cast<quint32>(size - pos);
            pos = size;
        } else {
            // The first test keeps an empty line from looking at a byte before its own start. For
            // "a=1\r\n" at offset 0, newline is 4, length 3 and ending 2, and the next line starts
            // at 5.
            const bool crlf = newline > pos && m_content[newline - 1] == '\r';
            line.length = static_cast<quint32>(newline - pos - (crlf ? 1 : 0));
            line.ending = crlf ? 2 : 1;
            pos = newline + 1;
        }
        const qsizetype index = static_cast<qsizetype>(m_lines.size());
        const QByteArrayView bytes(m_content.constData() + line.begin, line.length);
        ParsedLine parsed = parseLine(bytes);
        line.kind = parsed.kind;
        if (parsed.kind == GroupHeader) {
            // A repeated header opens another entry of the same name; the two are not merged.
            m_groups.push_back(Group{std::move(parsed.name), index});
            line.group = static_cast<quint32>(m_groups.size() - 1);
        } else if (parsed.kind == Value) {
            m_index.emplace_back(indexKey(m_groups[line.group].name, parsed.name), static_cast<quint32>(index));
        } else if (parsed.kind == Unparsed) {
            ++m_problemCount;
            // Multiplying makes the order of the lines count, and the added 1 lets a line whose
            // hash is 0 change the digest too.
            m_problemDigest = m_problemDigest * 31 + qHash(bytes) + 1;
            if (m_problems.size() < kProblemSamples)
                m_problems.push_back(Problem{index + 1, QString::fromUtf8(bytes).left(kProblemTextLimit)});
        }
        m_lines.push_back(line);
    }
    // Pairs with equal keys end up in line order. findValue() needs this to return the first line,
    // and withoutValue() to copy the text front to back.
    std::sort(m_index.begin(), m_index.end());
}

QByteArrayView RegistryDocument::text(qsizetype line) const
{
    return QByteArrayView(m_content.constData() + m_lines[line].begin, m_lines[line].length);
}

qsizetype RegistryDocument::lineEnd(qsizetype line) const
{
    const Line& l = m_lines[line];
    return static_cast<qsizetype>(l.begin) + l.length + l.ending;
}

std::vector<qsizetype> RegistryDocument::findValues(const QString& group, const QString& name) const
{
    std::vector<qsizetype> found;
    const quint32 key = indexKey(group, name);
    auto it = std::lower_bound(m_index.begin(), m_index.end(), std::pair<quint32, quint32>(key, 0));
    for (; it != m_index.end() && it->first == key; ++it) {
        const qsizetype line = it->second;
        // Filters out other names that share the hash.
        if (m_groups[m_lines[line].group].name.compare(group, Qt::CaseInsensitive) == 0 &&
            parseLine(text(line)).name.compare(name, Qt::CaseInsensitive) == 0)
            found.push_back(line);
    }
    return found;
}

qsizetype RegistryDocument::findValue(const QString& group, const QString& name) const
{
    const std::vector<qsizetype> found = findValues(group, name);
    return found.empty() ? -1 : found.front();
}

std::optional<RegistryData> RegistryDocument::value(const QString& group, const QString& name) const
{
    // Of several values with the same name the first counts, and withValue() changes that same
    // one.
    const qsizetype line = findValue(group, name);
    if (line < 0)
        return std::nullopt;
    return parseLine(text(line)).data;
}

bool RegistryDocument::hasGroup(const QString& group) const
{
    return group.isEmpty() || std::any_of(m_groups.begin() + 1, m_groups.end(), [&](const Group& g) {
               return g.name.compare(group, Qt::CaseInsensitive) == 0;
           });
}

qsizetype RegistryDocument::insertionPoint(quint32 group) const
{
    // With the lines "[a]", "x=1", a blank one and "[b]", group 1 has first 1 and end 3; the
    // search skips the blank line and returns 2, directly below "x=1".
    const qsizetype first = group == 0 ? 0 : m_groups[group].header + 1;
    const qsizetype end =
        group + 1 < m_groups.size() ? m_groups[group + 1].header : static_cast<qsizetype>(m_lines.size());
    // After the group's last value (or line not understood, which may belong to one), so that the
    // blank lines and comments before the next group stay with it.
    for (qsizetype line = end - 1; line >= first; --line) {
        if (m_lines[line].kind == Value || m_lines[line].kind == Unparsed)
            return line + 1;
    }
    if (group != 0)
        return first;
    // No values above the first header yet: the new one goes below the comments that open the
    // file.
    qsizetype line = 0;
    while (line < end && m_lines[line].kind == Comment)
        ++line;
    return line;
}

QByteArray RegistryDocument::lineBreak() const
{
    // The first line end found decides for added lines, even in a file that mixes both kinds.
    for (const Line& line : m_lines) {
        if (line.ending != 0)
            return line.ending == 2 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    }
    return QByteArrayLiteral("\n");
}

QByteArray RegistryDocument::insertLine(qsizetype before, const QByteArray& line) const
{
    const QByteArray eol = lineBreak();
    const qsizetype at = before == 0 ? m_start : lineEnd(before - 1);
    QByteArray result;
    result.reserve(m_content.size() + line.size() + 2 * eol.size());
    result.append(QByteArrayView(m_content).first(at));
    // The last line may lack a line end; without this the new line would be glued to it.
    if (before > 0 && m_lines[before - 1].ending == 0)
        result.append(eol);
    result.append(line).append(eol).append(QByteArrayView(m_content).sliced(at));
    return result;
}

QByteArray RegistryDocument::appendGroup(const QString& group, const QByteArray& valueLine) const
{
    const QByteArray eol = lineBreak();
    QByteArray result = m_content;
    // Leaves a blank line before the header: "x=1" without a line end gets two line breaks, while
    // a text that already ends in a blank line gets no second one.
    if (!m_lines.empty()) {
        if (m_lines.back().ending == 0)
            result.append(eol);
        if (m_lines.back().kind != Blank)
            result.append(eol);
    }
    result.append('[').append(group.toUtf8()).append(']').append(eol);
    if (!valueLine.isEmpty())
        result.append(valueLine).append(eol);
    return result;
}

QByteArray RegistryDocument::withValue(const QString& group, const QString& name, const RegistryData& data) const
{
    Q_ASSERT(!std::holds_alternative<std::monostate>(data));
    if (const qsizetype line = findValue(group, name); line >= 0) {
        // The name keeps the spelling the file gives it, as the registry keeps a value's name.
        const QByteArray replacement = formatValue(parseLine(text(line)).name, data);
        QByteArray result = m_content;
        // Replaces the line's text only; its line end stays.
        result.replace(m_lines[line].begin, m_lines[line].length, replacement);
        return result;
    }
    const QByteArray line = formatValue(name, data);
    if (group.isEmpty())
        return insertLine(insertionPoint(0), line);
    // When a header is repeated, the value goes into the first group of that name.
    for (quint32 g = 1; g < m_groups.size(); ++g) {
        if (m_groups[g].name.compare(group, Qt::CaseInsensitive) == 0)
            return insertLine(insertionPoint(g), line);
    }
    return appendGroup(group, line);
}

std::optional<QByteArray> RegistryDocument::withoutValue(const QString& group, const QString& name) const
{
    const std::vector<qsizetype> lines = findValues(group, name);
    if (lines.empty())
        return std::nullopt;
    QByteArray result;
    result.reserve(m_content.size());
    qsizetype kept = 0;
    // Removes every duplicate, since a remaining one would become the value that lookups find.
    // kept is the offset after the last removed line.
    for (const qsizetype line : lines) {
        result.append(QByteArrayView(m_content).sliced(kept, m_lines[line].begin - kept));
        kept = lineEnd(line);
    }
    result.append(QByteArrayView(m_content).sliced(kept));
    return result;
}

std::optional<QByteArray> RegistryDocument::withGroup(const QString& group) const
{
    // The empty name counts as present, so no "[]" header is written.
    if (hasGroup(group))
        return std::nullopt;
    return appendGroup(group, QByteArray());
}

} // namespace tavro
