// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavro {

/// A value's data: text, a DWORD, or (std::monostate) a type the store keeps but does not read, such as hex:….
using RegistryData = std::variant<std::monostate, QString, quint32>;

/**
 * The text of one settings file, kept as the lines it was read from.
 *
 * Every line stays byte for byte as it is: comments (";", "#"), blank lines,
 * lines that cannot be understood, values of types this store does not know,
 * CR LF line ends. An edit returns the new text of the file, in which only
 * the line of the value it changes differs (or one line is added at the end
 * of the group, or a group at the end of the file).
 *
 * Understood lines are "[group]" and values: "name"="text", "name"=dword:XXXXXXXX
 * and, as a person may type them, name=text, "name" = "text", and unquoted names
 * and texts. In quoted names and texts, \\, \", \n and \r stand for a backslash,
 * a quote, a line feed and a carriage return; any other backslash is itself.
 *
 * Lookups are answered from an index built once: a file of many megabytes is
 * parsed once, not on every lookup. A document does not change after it is
 * built, so threads may share one.
 */
class RegistryDocument
{
public:
    /// The text of a file this store creates, before its first value.
    static QByteArray newFile();

    /// Parses `content`, which must be smaller than 4 GiB.
    explicit RegistryDocument(QByteArray content = QByteArray());

    const QByteArray& content() const { return m_content; }

    /// The value `name` in `group` (empty for the values above the first group), letter case ignored.
    std::optional<RegistryData> value(const QString& group, const QString& name) const;
    /// Whether the group has a header in the file; the values above the first group always exist.
    bool hasGroup(const QString& group) const;

    /// The file with `name` in `group` set to `data` (a QString or a quint32); the group is added when missing.
    QByteArray withValue(const QString& group, const QString& name, const RegistryData& data) const;
    /// The file without the value, or nothing when it holds no such value.
    std::optional<QByteArray> withoutValue(const QString& group, const QString& name) const;
    /// The file with the group's header added, or nothing when the group is there.
    std::optional<QByteArray> withGroup(const QString& group) const;

    /// One line that could not be understood: its number (from 1) and its text.
    struct Problem
    {
        qsizetype line;
        QString text;
    };
    /// The first few lines that could not be understood.
    const std::vector<Problem>& problems() const { return m_problems; }
    /// How many lines could not be understood.
    qsizetype problemCount() const { return m_problemCount; }
    /// A digest of the text of every line that could not be understood (0 when there is none).
    size_t problemDigest() const { return m_problemDigest; }

private:
    struct Line
    {
        quint32 begin;  // offset of the line's text in m_content
        quint32 length; // of the text, without the line end
        quint8 ending;  // bytes of the line end: 0 (last line), 1 (LF) or 2 (CR LF)
        quint8 kind;    // what the line is (blank, comment, group, value, not understood)
        quint32 group;  // index in m_groups
    };

    struct Group
    {
        QString name;
        qsizetype header; // line index, -1 for the values above the first group
    };

    QByteArrayView text(qsizetype line) const;
    qsizetype lineEnd(qsizetype line) const;
    /// Index of the first line of `name` in `group`, or -1.
    qsizetype findValue(const QString& group, const QString& name) const;
    std::vector<qsizetype> findValues(const QString& group, const QString& name) const;
    /// Where a new value of the group goes: the line index before which it is inserted.
    qsizetype insertionPoint(quint32 group) const;
    QByteArray lineBreak() const;
    QByteArray insertLine(qsizetype before, const QByteArray& line) const;
    QByteArray appendGroup(const QString& group, const QByteArray& valueLine) const;

    QByteArray m_content;
    qsizetype m_start = 0; // after a byte order mark
    std::vector<Line> m_lines;
    std::vector<Group> m_groups;
    std::vector<std::pair<quint32, quint32>> m_index; // (hash of group and name, line), sorted
    std::vector<Problem> m_problems;
    qsizetype m_problemCount = 0;
    size_t m_problemDigest = 0;
};

} // namespace tavro
