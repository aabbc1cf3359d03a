// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ConfigDocument.h"
#include "krb5config/ProfileView.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::krb5config {

/**
 * Changes the text of a configuration file so that it says what an edited tree says, touching only the lines
 * that must change.
 *
 * - The values of one relation are lined up with the edited ones (longest common run): a changed value is
 *   rewritten in its line (indentation, name, final marker and spacing stay), a removed one loses its line, a new
 *   one goes next to its neighbours in the order the edited tree has; a relation new to a section goes after the
 *   section's last line of content, in the indentation of its relations and in the "name = value" spacing of its
 *   neighbour.
 * - A subsection that went away with one of the same content (or sharing a value with it anywhere) appearing under
 * another name was renamed: only the name in its line changes.
 * - A removed subsection loses every line from its "name = {" to its "}"; a removed section its [name] line and
 *   every line up to its last line of content. Comments and blank lines before it, and after its last line of
 *   content, stay: they may as well describe what follows. include and includedir lines always stay.
 * - A new section goes at the end of the file after a blank line, a new subsection after the last content of its
 *   parent.
 * - What an included file says is never copied, changed or removed here: a change that would need that fails
 *   with a message naming the file.
 * - A name or value the syntax cannot hold fails with a message; nothing of it is written.
 */
class ConfigEditor
{
public:
    explicit ConfigEditor(const ConfigDocument& document);
    ~ConfigEditor();
    ConfigEditor(const ConfigEditor&) = delete;
    ConfigEditor& operator=(const ConfigEditor&) = delete;

    /// Computes the changes; false with error() set when the edited tree cannot be written into this file.
    bool apply(const ViewNode& edited);
    /// The new text (the old one before apply()).
    QByteArray text() const;
    const QString& error() const { return m_error; }

private:
    struct Block;
    struct Insertion
    {
        QByteArray line;
        Block* block = nullptr;
    };
    struct Block
    {
        QByteArray header;
        QByteArray contentIndent;
        QByteArray footer;
        std::vector<Insertion> items;
    };
    struct Place
    {
        enum Kind { Before, After, End, InBlock } kind = End;
        int line = -1;
        Block* block = nullptr;
        QByteArray indent;
        int templateLine = -1; ///< a relation line whose spacing new lines copy
    };

    bool applyNode(const ConfigNode& node, const ViewNode& edited);
    bool applyRelation(const ConfigNode& node, const QByteArray& name, const QList<QByteArray>& edited);
    bool renameNode(const ConfigNode& node, const QByteArray& newName);
    bool removeNode(const ConfigNode& node);
    bool addNode(const ConfigNode& parent, const QByteArray& name, const ViewNode& edited);
    bool fillBlock(Block& block, const ViewNode& edited);

    std::optional<Place> nodePlace(const ConfigNode& node);
    Block* newBlock(const Place& place, const QByteArray& name, bool topLevel);
    void insert(const Place& place, Insertion insertion, bool topLevelBlock = false);
    QByteArray relationLine(const Place& place, const QByteArray& name, const QByteArray& value) const;
    void emitBlock(QByteArray& out, const Block& block) const;

    bool failIncluded(const QString& what, int file);
    /// failIncluded for a section or subsection of the current path.
    bool failIncludedNode(const ConfigNode& node, int file);
    bool failLongLine(int line);
    bool failName(const QByteArray& name, const QString& problem);
    bool failValue(const QByteArray& value, const QString& problem);
    QString pathText() const;

    const ConfigDocument& m_doc;
    std::vector<std::optional<QByteArray>> m_replaced;
    std::vector<char> m_deleted;
    std::vector<std::vector<Insertion>> m_before;
    std::vector<std::vector<Insertion>> m_after;
    std::vector<Insertion> m_end;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::map<const ConfigNode*, Block*> m_nodeBlocks;
    QByteArray m_eol;
    QByteArray m_unit;
    QList<QByteArray> m_path;
    QString m_error;
};

} // namespace tavro::krb5config
