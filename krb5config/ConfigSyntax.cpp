// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ConfigSyntax.h"
#include "krb5config/WriterText.h"

#include <QCoreApplication>

namespace tavro::krb5config {

namespace {

// Checks the bytes of section names, names of relations or subsections, and values against what
// one line of the configuration can carry, and turns values into the text of such a line. The
// checks share one scan for control characters, then add the rules for their own place in the
// line, and the first rule broken gives the answer. Quoting does no checking: a line break would
// be copied through as it is, so a value has to pass its check first.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isControl(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast keeps UTF-8 text acceptable.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

QString controlProblem(const QByteArray& text)
{
    for (char c : text) {
        if (c == '\n' || c == '\r')
            return tr("it contains a line break, which a line of the file cannot hold");
        if (c != '\t' && isControl(c))
            return tr("it contains a control character");
    }
    return QString();
}

} // namespace

QString ConfigSyntax::sectionNameProblem(const QByteArray& name)
{
    if (name.isEmpty())
        return tr("it is empty");
    if (QString problem = controlProblem(name); !problem.isEmpty())
        return problem;
    if (name.contains(']'))
        return tr("it contains ], which ends a section name");
    return QString();
}

QString ConfigSyntax::nameProblem(const QByteArray& name)
{
    if (name.isEmpty())
        return tr("it is empty");
    if (QString problem = controlProblem(name); !problem.isEmpty())
        return problem;
    // Tab passes the scan above, so the blank test still has to catch it along with the space.
    for (char c : name) {
        if (isBlank(c))
            return tr("it contains a blank");
        if (c == '=')
            return tr("it contains =, which ends a name");
        if (c == '*')
            return tr("it contains *, which marks a name as final");
    }
    switch (name.front()) {
    case '[':
        return tr("it starts with [, which opens a section line");
    case '}':
        return tr("it starts with }, which closes a block");
    case '#':
    case ';':
        return tr("it starts with %1, which starts a comment").arg(QLatin1Char(name.front()));
    default:
        return QString();
    }
}

QString ConfigSyntax::valueProblem(const QByteArray& value)
{
    if (QString problem = controlProblem(value); !problem.isEmpty())
        return problem;
    if (value.startsWith('{'))
        return tr("it starts with {, which would open a block");
    return QString();
}

QByteArray ConfigSyntax::valueText(const QByteArray& value)
{
    // The empty test comes first because front() and back() need at least one byte. A quote or
    // backslash further in does not call for quoting: a"b is returned unchanged, while a"b with a
    // leading space becomes " a\"b".
    const bool quote = value.isEmpty() || value.startsWith('"') || isBlank(value.front()) || isBlank(value.back());
    if (!quote)
        return value;
    QByteArray text("\"");
    for (char c : value) {
        if (c == '\\' || c == '"')
            text.append('\\').append(c);
        else if (c == '\t')
            text.append("\\t");
        else
            text.append(c);
    }
    text.append('"');
    return text;
}

} // namespace tavro::krb5config
