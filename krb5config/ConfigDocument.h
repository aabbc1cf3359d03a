// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ProfileView.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tavro::krb5config {

/// What one line of a configuration file is to the Kerberos profile reader.
enum class LineKind {
    Blank,
    Comment,
    Prologue,       ///< before the first section: the reader skips it
    Include,        ///< include FILE
    IncludeDir,     ///< includedir FOLDER
    SectionHeader,  ///< [name] or [name]*
    Relation,       ///< name = value
    SubsectionOpen, ///< name = { (or name =, with the { on the next line)
    OpenBrace,      ///< the { line after "name ="
    CloseBrace,     ///< } or }*
};

/// One line of the file as the profile reader sees it, with its exact bytes.
struct ConfigLine
{
    QByteArray raw; ///< the bytes of the line, its line end included
    LineKind kind = LineKind::Blank;
    int nameStart = -1;  ///< section, relation and subsection lines: where the name starts in raw
    int nameEnd = -1;    ///< ... and where it ends (before a final * marker)
    int tagEnd = -1;     ///< relation and subsection lines: the end of the name with its marker
    int valueStart = -1; ///< relation lines: where the value starts
    /// A piece of a physical line longer than the reader takes at once (it splits such a line).
    bool longLine = false;
    bool continues = false; ///< the physical line goes on in the next entry
};

/// A relation of the combined tree and where it was read.
struct ConfigRelation
{
    QByteArray name;
    QByteArray value;
    int file = 0; ///< index into ConfigDocument::files(); 0 is the file itself
    int line = 0; ///< index into that file's lines
};

/// One place in a file where a section or subsection is opened. The reader merges all places of one name.
struct ConfigBlock
{
    int file = 0;
    int open = 0;   ///< the [name] or "name = {" line
    int brace = 0;  ///< the line with the {: the open line itself, or the next one
    int close = -1; ///< the } line; -1 for a top-level section, or a block the file never closes
};

/// A section or subsection of the combined tree: the file and every file it includes.
struct ConfigNode
{
    QByteArray name;
    ConfigNode* parent = nullptr;
    std::vector<ConfigRelation> relations; ///< in the order read
    std::vector<std::unique_ptr<ConfigNode>> sections;
    std::vector<ConfigBlock> blocks;

    ConfigNode* section(const QByteArray& name) const;
    ConfigNode* addSection(const QByteArray& name);
};

/// What a node and everything below it say, as the profile interface would show it.
ViewNode viewOf(const ConfigNode& node);

/// A file or folder the configuration pulled in with include or includedir.
struct IncludedSource
{
    QString path;
    bool directory = false;
};

/**
 * A Kerberos 5 configuration file read line by line, the way MIT's profile reader reads it: the lines with their
 * exact bytes, and the tree they build together with every included file. The reader's quirks are kept on
 * purpose (a physical line longer than 2047 bytes is read as several lines; a NUL ends a line's meaning; text
 * before the first [section] that starts in column one is skipped), so that this tree is the library's tree.
 */
class ConfigDocument
{
public:
    /// Reads `content` as the file `path`; included files and folders are read from disk.
    static ConfigDocument parse(const QByteArray& content, const QString& path);

    ConfigDocument();
    ~ConfigDocument();
    ConfigDocument(ConfigDocument&&) noexcept;
    ConfigDocument& operator=(ConfigDocument&&) noexcept;

    bool ok() const { return m_error.isEmpty(); }
    /// Where and why reading failed, fit for a message box.
    const QString& error() const { return m_error; }

    /// The lines of the file itself (not of included files).
    const std::vector<ConfigLine>& lines() const { return m_lines; }
    const ConfigNode& root() const { return *m_root; }
    /// The file itself first, then each included file in the order read.
    const QStringList& files() const { return m_files; }
    /// Every file and folder an include line named, in the order read.
    const std::vector<IncludedSource>& sources() const { return m_sources; }

    /// What the configuration says, as the profile interface would show it.
    ViewNode view() const;
    /// The 1-based line number of entry `index` of lines(), as an editor counts lines.
    int lineNumber(int index) const;
    /// The line end of most lines ("\r\n" or "\n").
    QByteArray lineEnd() const;
    /// The entry of lines() that opens a { } block the file never closes (the reader allows that at its end), or
    /// -1: nothing can be added after the end of such a file.
    int unclosedBlock() const { return m_unclosedBlock; }

private:
    class Parser;

    std::vector<ConfigLine> m_lines;
    std::unique_ptr<ConfigNode> m_root;
    QStringList m_files;
    std::vector<IncludedSource> m_sources;
    QString m_error;
    int m_unclosedBlock = -1;
};

} // namespace tavro::krb5config
