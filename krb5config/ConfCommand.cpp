// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ConfCommand.h"

#include "interfaces/Krb5Extras.h"
#include "krb5config/ConfigSyntax.h"
#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileSession.h"
#include "krb5config/ProfileView.h"
#include "krb5config/UnifiedDiff.h"

#include <QCoreApplication>
#include <QFile>

#include <krb5/krb5.h>
#include <profile.h>

#include <optional>
#include <vector>

namespace tavro::krb5config {

namespace {

// Turns a command line into one read or one edit of a Kerberos configuration file.
// parseCommandLine() fills a CommandLine, and runCommand() opens a ProfileSession on the chosen
// file. A get prints the values from the session's profile; the other commands go through edit(),
// which changes that profile, after which the session is either planned and shown as a diff or
// saved. Problems at any step are thrown as Failure, which ConfCommand::run() turns into a message
// on the error stream and exit status 1.
QString tr(const char* text)
{
    return QCoreApplication::translate("TavroConf", text);
}

// Carries a message already translated for the user, without the program's name or a line end,
// which run() adds. It does not derive from std::exception, so only a handler that names it will
// catch it.
class Failure
{
public:
    explicit Failure(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The values also index the usage texts in parseCommandLine(), so a new command needs its text at
// the same position there.
enum class Command { Get, Set, Add, Unset, Rename };

struct CommandLine
{
    bool help = false;
    bool dryRun = false;
    // Empty when no file was named; runCommand() then asks defaultFile().
    QString file;
    Command command = Command::Get;
    QByteArray commandName;
    // What follows the command's name, taken as it stands. parseCommandLine() has checked the
    // count, so edit() and runCommand() may index it without looking.
    QList<QByteArray> arguments;
};

QString tryHelp()
{
    return tr("Try \"tavro-conf --help\".");
}

// Options are recognised only in front of the command. For "--dry-run get a/b" the loop stops at
// index 1, "get" becomes the command and "a/b" its only argument. Whatever follows the command is
// positional, so a value may start with a dash, and a "--dry-run" placed there counts as an
// argument.
CommandLine parseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine line;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // Help wins over whatever follows, which is not even looked at; an error in an option
            // before it has already been thrown.
            line.help = true;
            return line;
        }
        if (argument == "--dry-run" || argument == "-n") {
            line.dryRun = true;
        } else if (argument == "--file" || argument == "-f") {
            if (i + 1 >= arguments.size())
                throw Failure(tr("--file needs the name of a file.") + QLatin1Char(' ') + tryHelp());
            // The increment consumes the file's name, so the loop does not take it for an option
            // or the command.
            line.file = QFile::decodeName(arguments[++i]);
        } else if (argument.startsWith("--file=")) {
            // 7 is the length of "--file=".
            line.file = QFile::decodeName(argument.mid(7));
        } else if (argument == "--") {
            // Steps over the "--" itself, so that the command is read from the argument after it,
            // even one that starts with a dash.
            ++i;
            break;
        } else if (argument.startsWith('-') && argument.size() > 1) {
            // A single "-" does not get here: it ends the options and is taken as the command's
            // name.
            throw Failure(tr("Unknown option %1.").arg(QString::fromLocal8Bit(argument)) + QLatin1Char(' ') +
                          tryHelp());
        } else {
            break;
        }
    }
    if (i >= arguments.size())
        throw Failure(tr("Name a command: get, set, add, unset or rename.") + QLatin1Char(' ') + tryHelp());
    line.commandName = arguments[i++];
    line.arguments = arguments.mid(i);
    struct Spec
    {
        const char* name;
        Command command;
        // The smallest and largest number of arguments, both included; unset has 1 to 2 because
        // its value is optional.
        int least;
        int most;
    };
    static const Spec kSpecs[] = {{"get", Command::Get, 1, 1},
                                  {"set", Command::Set, 2, 2},
                                  {"add", Command::Add, 2, 2},
                                  {"unset", Command::Unset, 1, 2},
                                  {"rename", Command::Rename, 2, 2}};
    for (const Spec& spec : kSpecs) {
        if (line.commandName != spec.name)
            continue;
        line.command = spec.command;
        const int count = static_cast<int>(line.arguments.size());
        if (count < spec.least || count > spec.most) {
            // In the order of Command, which is the index used below. The macro only marks the
            // texts for translation; tr() looks up the one that is needed when it is thrown.
            static const char* const kUsage[] = {
                QT_TRANSLATE_NOOP("TavroConf", "get takes SECTION/NAME[/NAME...]."),
                QT_TRANSLATE_NOOP("TavroConf", "set takes SECTION/NAME[/NAME...] and VALUE."),
                QT_TRANSLATE_NOOP("TavroConf", "add takes SECTION/NAME[/NAME...] and VALUE."),
                QT_TRANSLATE_NOOP("TavroConf", "unset takes SECTION/NAME[/NAME...] and, if only one value is to go, "
                                               "that VALUE."),
                QT_TRANSLATE_NOOP("TavroConf", "rename takes SECTION/NAME and NEWNAME."),
            };
            throw Failure(tr(kUsage[static_cast<int>(spec.command)]) + QLatin1Char(' ') + tryHelp());
        }
        return line;
    }
    throw Failure(tr("Unknown command %1.").arg(QString::fromLocal8Bit(line.commandName)) + QLatin1Char(' ') +
                  tryHelp());
}

/// SECTION/NAME[/NAME...]; a backslash takes the next character as it is ("\/" for a slash in a name).
QList<QByteArray> parsePath(const QByteArray& text)
{
    // "realms/A\/B/kdc" gives "realms", "A/B" and "kdc".
    QList<QByteArray> names;
    QByteArray name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (text[i] == '\\' && i + 1 < text.size()) {
            name.append(text[++i]);
        } else if (text[i] == '/') {
            names.append(name);
            name.clear();
        } else {
            name.append(text[i]);
        }
    }
    // The last name has no slash after it to close it. A path that ends in a slash therefore adds
    // an empty name here and is refused below, as "a//b" is.
    names.append(name);
    const bool anyEmpty = std::any_of(names.begin(), names.end(), [](const QByteArray& n) { return n.isEmpty(); });
    // Two names are the least, since a section alone holds no value and cannot be renamed through
    // this tool.
    if (names.size() < 2 || anyEmpty)
        throw Failure(tr("%1 is not of the form SECTION/NAME[/NAME...].").arg(QString::fromLocal8Bit(text)));
    return names;
}

QString defaultFile()
{
    // The file MIT Kerberos reads first: the first of KRB5_CONFIG, else the library's own default.
    char** files = nullptr;
    QString file;
    if (krb5_get_default_config_files(&files) == 0 && files) {
        // The list ends with a null pointer. Empty names in it are passed over, and the first
        // other one is taken.
        for (char** entry = files; *entry; ++entry) {
            if (**entry) {
                file = QFile::decodeName(*entry);
                break;
            }
        }
        // The name was copied into a QString above, so the list can be released before it is
        // returned.
        krb5_free_config_files(files);
    }
    return file.isEmpty() ? QStringLiteral("/etc/krb5.conf") : file;
}

// With HOME set to /home/user, "~/krb5.conf" becomes "/home/user/krb5.conf". Shells commonly leave
// the tilde alone in the middle of a word such as "--file=~/krb5.conf", so it can arrive here
// unexpanded. The form "~name/" is not handled and stays as it is.
QString expandHome(const QString& file)
{
    if (file.startsWith(QLatin1String("~/")))
        return qEnvironmentVariable("HOME") + file.mid(1);
    return file;
}

QString libraryError(long code)
{
    return QString::fromLocal8Bit(linkedProfileCalls().errorMessage(code));
}

// Read access to a profile that belongs to someone else: the handle is neither copied nor released
// here, so the session must outlive the object.
class Profile
{
public:
    explicit Profile(profile_t profile) : m_profile(profile) {}

    // No value means that the relation or a section on the way to it does not exist. Other errors
    // of the library are thrown.
    std::optional<QList<QByteArray>> values(const QList<QByteArray>& names) const
    {
        return list(&profile_get_values, names);
    }
    // Asks the parent for the names of its subsections and looks for the last name among them: for
    // "realms/EXAMPLE.COM" it lists what is under "realms". A parent that does not exist gives
    // false, not an error.
    bool hasSubsection(const QList<QByteArray>& names) const
    {
        const std::optional<QList<QByteArray>> sections =
            list(&profile_get_subsection_names, names.mid(0, names.size() - 1));
        return sections && sections->contains(names.last());
    }

private:
    template <typename Call> std::optional<QList<QByteArray>> list(Call call, const QList<QByteArray>& names) const
    {
        // The profile calls take the path as an array of C strings closed by a null pointer, and
        // want it without const, hence a vector of its own.
        std::vector<const char*> list = nameList(names);
        char** items = nullptr;
        const long code = call(m_profile, list.data(), &items);
        // Something missing is an ordinary answer here, which the callers turn into their own
        // message or into a new relation.
        if (code == PROF_NO_RELATION || code == PROF_NO_SECTION)
            return std::nullopt;
        if (code)
            throw Failure(
                tr("The Kerberos library cannot read %1: %2.").arg(ProfileView::pathText(names), libraryError(code)));
        // The strings are copied because the library's list is freed before the return.
        QList<QByteArray> result;
        for (char** item = items; item && *item; ++item)
            result.append(QByteArray(*item));
        profile_free_list(items);
        return result;
    }

    profile_t m_profile;
};

// For library calls that report success as 0; `what` is the name of the call as the user will see
// it.
void check(long code, const QString& what)
{
    if (code)
        throw Failure(tr("%1 failed: %2.").arg(what, libraryError(code)));
}

QString quoted(const QByteArray& text)
{
    return QLatin1Char('"') + QString::fromLocal8Bit(text) + QLatin1Char('"');
}

/// Makes the edit on the profile with the library's own calls.
void edit(const CommandLine& line, profile_t profile)
{
    const QList<QByteArray> names = parsePath(line.arguments[0]);
    std::vector<const char*> list = nameList(names);
    const QString path = ProfileView::pathText(names);
    const Profile reader(profile);
    // Both questions are asked before anything is changed, and the answers decide below which call
    // is right and whether the command is refused. They describe the profile as it was before the
    // edit.
    const std::optional<QList<QByteArray>> values = reader.values(names);
    const bool subsection = reader.hasSubsection(names);

    switch (line.command) {
    // runCommand() answers get itself and does not come here with it; the case keeps the switch
    // complete.
    case Command::Get:
        break;
    case Command::Set:
    case Command::Add: {
        // Refused only when the name is nothing but a subsection. When a relation of the same name
        // exists as well, the edit goes to the relation.
        if (subsection && !values)
            throw Failure(tr("%1 is a subsection, not a relation.").arg(path));
        const QByteArray& value = line.arguments[1];
        // A second copy of a value is refused rather than added; set has no such test, as it
        // replaces what was there.
        if (line.command == Command::Add && values && values->contains(value))
            throw Failure(tr("%1 already has the value %2.").arg(path, quoted(value)));
        // Adding alone would append. With the values a and b present, set c clears both and then
        // adds c, which leaves only c. With no value yet there is nothing to clear, and set does
        // the same as add.
        if (line.command == Command::Set && values) {
            const long code = profile_clear_relation(profile, list.data());
            if (code != PROF_NO_RELATION)
                check(code, QStringLiteral("profile_clear_relation"));
        }
        check(profile_add_relation(profile, list.data(), value.constData()), QStringLiteral("profile_add_relation"));
        break;
    }
    case Command::Unset:
        if (line.arguments.size() == 2) {
            const QByteArray& value = line.arguments[1];
            if (!values || !values->contains(value))
                throw Failure(tr("%1 has no value %2.").arg(path, quoted(value)));
            // A null new value tells the library to delete the old one; the relation's other
            // values stay.
            check(profile_update_relation(profile, list.data(), value.constData(), nullptr),
                  QStringLiteral("profile_update_relation"));
        } else if (values) {
            check(profile_clear_relation(profile, list.data()), QStringLiteral("profile_clear_relation"));
        } else if (subsection) {
            // A null new name tells the library to delete the section with all it holds. Values
            // are tested first, so a relation of the same name is what goes when both exist.
            check(profile_rename_section(profile, list.data(), nullptr), QStringLiteral("profile_rename_section"));
        } else {
            throw Failure(tr("%1 has no value.").arg(path));
        }
        break;
    case Command::Rename: {
        if (!subsection)
            throw Failure(tr("%1 is not a subsection; rename renames subsections such as a realm.").arg(path));
        const QByteArray& newName = line.arguments[1];
        // An empty text means the name can be written. Tested before the library is called, so a
        // refused name changes nothing.
        if (const QString problem = ConfigSyntax::nameProblem(newName); !problem.isEmpty())
            throw Failure(
                tr("The name %1 cannot be written into the configuration: %2.").arg(quoted(newName), problem));
        QList<QByteArray> target = names;
        target.last() = newName;
        // This must come before the test for an existing target, which would otherwise find the
        // subsection itself and report a clash.
        if (newName == names.last())
            break;
        // Refused so that two subsections do not end up under one name.
        if (reader.hasSubsection(target))
            throw Failure(tr("%1 already exists.").arg(ProfileView::pathText(target)));
        check(profile_rename_section(profile, list.data(), newName.constData()),
              QStringLiteral("profile_rename_section"));
        break;
    }
    }
}

int runCommand(const CommandLine& line, std::FILE* out)
{
    const QString file = expandHome(line.file.isEmpty() ? defaultFile() : line.file);
    QString error;
    const ProfileCalls calls = linkedProfileCalls();
    std::unique_ptr<ProfileSession> session = ProfileSession::open(calls, file, &error);
    if (!session)
        throw Failure(error);

    // Answered before edit() and the dry run are reached, so --dry-run makes no difference to it.
    if (line.command == Command::Get) {
        const QList<QByteArray> names = parsePath(line.arguments[0]);
        const Profile reader(session->profile());
        const std::optional<QList<QByteArray>> values = reader.values(names);
        if (!values) {
            // The two ways of having no value are told apart, so that someone who names a whole
            // realm learns to go one level deeper.
            if (reader.hasSubsection(names))
                throw Failure(
                    tr("%1 is a subsection; name a relation in it, e.g. %1/kdc.").arg(ProfileView::pathText(names)));
            throw Failure(tr("%1 has no value.").arg(ProfileView::pathText(names)));
        }
        for (const QByteArray& value : *values) {
            // Written as raw bytes by their length, without conversion to the local encoding. A
            // value that contains a line end takes more than one line of output.
            std::fwrite(value.constData(), 1, static_cast<size_t>(value.size()), out);
            std::fputc('\n', out);
        }
        return 0;
    }

    // Changes the session's profile; the file itself is the business of save() below.
    edit(line, session->profile());
    if (line.dryRun) {
        const SavePlan plan = session->plan();
        if (!plan.ok)
            throw Failure(plan.message);
        // The same name stands on both sides, since before and after are two states of one file.
        const QByteArray diff = UnifiedDiff::text(plan.before, plan.after, file, file);
        std::fwrite(diff.constData(), 1, static_cast<size_t>(diff.size()), out);
        return 0;
    }
    const SaveResult result = session->save();
    if (!result.ok)
        throw Failure(result.message);
    return 0;
}

} // namespace

// The command's own failures end here as text; other exceptions pass through to the caller.
int ConfCommand::run(const QList<QByteArray>& arguments, std::FILE* out, std::FILE* err)
{
    try {
        const CommandLine line = parseCommandLine(arguments);
        if (line.help) {
            const QByteArray help = helpText();
            std::fwrite(help.constData(), 1, static_cast<size_t>(help.size()), out);
            return 0;
        }
        return runCommand(line, out);
    } catch (const Failure& failure) {
        const QByteArray text = "tavro-conf: " + failure.message().toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), err);
        return 1;
    }
}

// One single source string: a translation is looked up by the whole text, so changing any line of
// it makes an existing translation miss until that is updated.
QByteArray ConfCommand::helpText()
{
    return tr("NAME\n"
              "    tavro-conf - read and change the Kerberos 5 configuration without harming it\n"
              "\n"
              "SYNOPSIS\n"
              "    tavro-conf [--file FILE] [--dry-run] get     SECTION/NAME[/NAME...]\n"
              "    tavro-conf [--file FILE] [--dry-run] set     SECTION/NAME[/NAME...] VALUE\n"
              "    tavro-conf [--file FILE] [--dry-run] add     SECTION/NAME[/NAME...] VALUE\n"
              "    tavro-conf [--file FILE] [--dry-run] unset   SECTION/NAME[/NAME...] [VALUE]\n"
              "    tavro-conf [--file FILE] [--dry-run] rename  SECTION/NAME NEWNAME\n"
              "    tavro-conf --help\n"
              "\n"
              "DESCRIPTION\n"
              "    tavro-conf reads or changes one relation of a Kerberos 5 configuration file (krb5.conf) the\n"
              "    way Tavro's configuration pages do: through the Kerberos library's own profile calls, saved\n"
              "    by changing only the lines the change concerns. Comments, blank lines, indentation, include\n"
              "    and includedir lines, unknown sections, final (*) markers and the order of everything else\n"
              "    stay as they are. What an included file says is never copied into the file, and a change of\n"
              "    it is refused with the name of the file to change instead.\n"
              "\n"
              "    The new file is written beside the old one, synced, given the old file's mode and owner,\n"
              "    read back through the Kerberos library, and only then renamed over it; a symlinked file is\n"
              "    written through to its target. A file that another program changed meanwhile is not\n"
              "    overwritten.\n"
              "\n"
              "COMMANDS\n"
              "    get SECTION/NAME[/NAME...]\n"
              "        Print the values of the relation, one per line.\n"
              "    set SECTION/NAME[/NAME...] VALUE\n"
              "        Give the relation this one value, in place of all it had. Missing sections are added.\n"
              "    add SECTION/NAME[/NAME...] VALUE\n"
              "        Add one more value, after the relation's other values.\n"
              "    unset SECTION/NAME[/NAME...] [VALUE]\n"
              "        Remove that one value, or without VALUE every value of the relation; a path that names\n"
              "        a subsection (a realm) removes the subsection with everything in it.\n"
              "    rename SECTION/NAME NEWNAME\n"
              "        Rename a subsection, for example a realm.\n"
              "\n"
              "    A path names a section, then relations or subsections within it, separated by /. A\n"
              "    backslash takes the next character as it is: \\/ for a / in a name.\n"
              "\n"
              "OPTIONS\n"
              "    -f, --file FILE\n"
              "        The file to read or change. Without it: the file MIT Kerberos reads first, that is\n"
              "        the first file of KRB5_CONFIG, else /etc/krb5.conf.\n"
              "    -n, --dry-run\n"
              "        Print the change as a unified diff and change nothing.\n"
              "    -h, --help\n"
              "        Print this text.\n"
              "\n"
              "EXAMPLES\n"
              "    tavro-conf set libdefaults/default_realm EXAMPLE.COM\n"
              "    tavro-conf add realms/EXAMPLE.COM/kdc kdc2.example.com:88\n"
              "    tavro-conf unset domain_realm/.example.com\n"
              "    tavro-conf rename realms/EXAMPLE.COM CORP.EXAMPLE.COM\n"
              "    tavro-conf --dry-run --file ./krb5.conf set libdefaults/dns_lookup_kdc false\n"
              "\n"
              "EXIT STATUS\n"
              "    0 when the command did what it says (also when there was nothing to change), 1 otherwise,\n"
              "    with the reason on standard error: no such file, a file that does not parse (with its\n"
              "    line), no permission, a file changed meanwhile, a value the file cannot hold.\n"
              "\n"
              "ENVIRONMENT\n"
              "    KRB5_CONFIG\n"
              "        The configuration files MIT Kerberos reads, separated by colons; tavro-conf takes the\n"
              "        first when --file is not given.\n")
        .toLocal8Bit();
}

} // namespace tavro::krb5config
