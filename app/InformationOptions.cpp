// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/InformationOptions.h"

#include "dialogs/ProgramVersion.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavro {

namespace {

// The lookup is static and gives back the source text when no translator is installed, so the help
// can be built before an application object exists.
QString tr(const char* text)
{
    return QCoreApplication::translate("tavro", text);
}

/// A path as people write it: the home directory as "~".
QString shortPath(const QString& path)
{
    const QString home = QDir::homePath();
    // A home of "/" is left out by the size test; otherwise the root directory itself would be
    // shown as "~". The added slash stops a match in the middle of a name: with the home /home/u,
    // the path /home/u/x becomes ~/x, while /home/u2/x stays as it is.
    if (home.size() > 1 && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace

// Joins three translated blocks with an empty line between them. The directories are asked for at
// each call, so the text names the paths in force for this user and machine.
QString ProgramHelpText()
{
    // value(0) gives an empty string for an empty list, where plain indexing would read out of
    // range.
    const QString user = shortPath(RegistryStore::currentUser().directories().value(0));
    const QStringList machine = RegistryStore::localMachine().directories();
    // The settings block fills %1 and %2 in a single arg() call. Two chained calls would search
    // the already inserted user path again, and a "%2" within that path would be replaced by the
    // machine directories.
    return tr("Usage: tavro [OPTION]\n"
              "\n"
              "Tavro keeps your Kerberos tickets alive: its window and tray icon show how much\n"
              "life they have left, it warns before they expire and renews them.\n"
              "\n"
              "Without an option Tavro opens its window, or brings the one that already runs\n"
              "for you to the front. With one of these options it performs that one operation\n"
              "without a window and ends, with exit status 0 on success and 1 on failure:\n"
              "\n"
              "  -kinit, -i             get tickets (the Get Tickets dialog; without a display\n"
              "                         it asks for the name and password on the terminal)\n"
              "  -renew, -r             renew the tickets\n"
              "  -destroy, -d           destroy the tickets\n"
              "  -ms2vexa, -import, -m  import the tickets of the logon session into your\n"
              "                         credentials cache\n"
              "\n"
              "  -autoinit, -a          open the window and get tickets by itself: at start\n"
              "                         when there are none, and again whenever the computer's\n"
              "                         network addresses change\n"
              "\n"
              "  --help                 show this text and end\n"
              "  --version              show the version and end\n"
              "\n"
              "The options may also begin with \"/\" and are read without regard to case; only\n"
              "the first argument counts. Anything else shows the list of options and ends\n"
              "with exit status 1.\n") +
           QLatin1Char('\n') +
           tr("Settings, written by Tavro's dialogs, are in %1\n"
              "($XDG_CONFIG_HOME/Vexa, by default ~/.config/Vexa):\n"
              "  Tavro32.conf           the program's settings\n"
              "  Kerberos5.conf         the Kerberos 5 configuration file and credentials\n"
              "                         cache chosen in Tavro\n"
              "  Kerberos4.conf         the Kerberos 4 files chosen in Tavro\n"
              "  TicketHelper.conf      the defaults for new tickets\n"
              "Machine-wide policy, in files of the same names, is read from %2.\n"
              "Where KRB5_CONFIG, KRB5CCNAME, KRB4_CONFIG, KRBTKFILE, LIFETIME, RENEW_TILL,\n"
              "RENEWABLE, FORWARDABLE, PROXIABLE, NOADDRESSES or TIMEHOST are set, they hold\n"
              "instead of the settings.\n")
               .arg(user, machine.join(QStringLiteral(", "))) +
           QLatin1Char('\n') +
           tr("The manual is in the window (Help, Contents) and in\n"
              "  %1\n"
              "See also tavro-conf(1), tavro-request(1), klist(1).\n")
               .arg(shortPath(programHelpDirectory() + QStringLiteral("/index.html")));
}

QString ProgramVersionText()
{
    return QStringLiteral("tavro ") + QLatin1String(kProgramVersion) + QLatin1Char('\n');
}

// The comparison is exact and looks at argv[1] alone: "--HELP", "/help" and "-renew --version" all
// give nothing, and the start goes on. An empty optional therefore means "not answered here",
// which the caller must keep apart from status 0.
std::optional<int> AnswerInformationOption(int argc, char** argv)
{
    // With no argument argv[1] is a null pointer, which strcmp must not be given.
    if (argc < 2)
        return std::nullopt;
    QString text;
    if (std::strcmp(argv[1], "--help") == 0)
        text = ProgramHelpText();
    else if (std::strcmp(argv[1], "--version") == 0)
        text = ProgramVersionText();
    else
        return std::nullopt;
    // Converted once, so that the count handed to fwrite and the count compared with its result
    // are both in bytes, not in characters.
    const QByteArray bytes = text.toLocal8Bit();
    // The result is kept, not acted on at once, because fwrite may merely fill the buffer of
    // stdout. With output sent to /dev/full, the short version line can be accepted here and fail
    // in the flush below, which then leads to status 1.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    // A closed or full output is a failure the caller of `tavro --version` should hear of.
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "tavro: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace tavro
