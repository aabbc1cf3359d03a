// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-request: asks the running Tavro of this user to open its get-tickets dialog, waits until the user has
// closed it and hands on the dialog's result, for scripts and programs that need tickets.
#include "platform/TicketRequestClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Control runs straight through main: the command line is parsed, its texts become a
// TicketRequest, and one blocking requestTickets call gives either a number or an error text. A
// number is printed to stdout and then reduced to exit status 0 or 1. Whatever prevents an answer
// goes through refuse, which writes to stderr and gives status 2. Apart from the help text, stdout
// therefore carries nothing but the number.
QString tr(const char* text)
{
    return QCoreApplication::translate("tavro-request", text);
}

// These are the process's exit statuses, which the help text promises to callers; renumbering them
// breaks scripts.
enum Exit { kObtained = 0, kNotObtained = 1, kNotAsked = 2 };

int refuse(const QString& why)
{
    std::fprintf(stderr, "tavro-request: %s\n", qPrintable(why));
    return kNotAsked;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavro-request"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Asks the Tavro that runs for this user to open its get-tickets dialog, filled in with the texts given, "
           "and waits until the user has closed it. Prints the dialog's result: -1 when it failed, 0 when the "
           "user cancelled it, any other number when tickets were obtained.\n"
           "\n"
           "Without --title the dialog has its usual title \"Initialize Ticket\"; --title \"\" leaves it "
           "without one. A user name and realm left out are chosen by the dialog. At most 127 bytes of title, "
           "63 of user name, 191 of realm and 267 of note.\n"
           "\n"
           "Exit status: 0 tickets were obtained, 1 the user cancelled or getting tickets failed, 2 no request "
           "was made: no Tavro runs, it refused the request, or a text is too long or the command line wrong."));
    parser.addHelpOption();
    const QCommandLineOption title({QStringLiteral("t"), QStringLiteral("title")}, tr("The dialog's title."),
                                   tr("text"));
    const QCommandLineOption user({QStringLiteral("u"), QStringLiteral("user")}, tr("The user name to fill in."),
                                  tr("name"));
    const QCommandLineOption realm({QStringLiteral("r"), QStringLiteral("realm")}, tr("The realm to fill in."),
                                   tr("realm"));
    const QCommandLineOption note({QStringLiteral("n"), QStringLiteral("note")},
                                  tr("A note the dialog shows above its fields, such as why tickets are needed."),
                                  tr("text"));
    parser.addOptions({title, user, realm, note});

    // parse() is used because process() would end the program itself with status 1 on a bad
    // command line, and 1 here means that the dialog gave no tickets. The help options must then
    // be handled by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return refuse(parser.errorText() + QLatin1Char('\n') + tr("Try \"tavro-request --help\"."));
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kObtained;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(tr("Unexpected argument \"%1\"; the texts are given with options. Try \"tavro-request "
                         "--help\".")
                          .arg(parser.positionalArguments().constFirst()));

    tavro::TicketRequest request;
    // isSet tells a missing --title from an empty one: the first gets the usual title, the second
    // sends an empty text. For the other options value() is empty in both cases.
    request.title = parser.isSet(title) ? parser.value(title).toLocal8Bit() : QByteArrayLiteral("Initialize Ticket");
    request.username = parser.value(user).toLocal8Bit();
    request.realm = parser.value(realm).toLocal8Bit();
    request.note = parser.value(note).toLocal8Bit();

    QString error;
    const std::optional<qint32> result = tavro::requestTickets(request, &error);
    if (!result)
        return refuse(error);
    std::printf("%d\n", int(*result));
    // -1 and 0 both end as status 1, so only the printed number tells a failure from a cancelled
    // dialog; a result of 5 gives status 0.
    return *result != 0 && *result != -1 ? kObtained : kNotObtained;
}
