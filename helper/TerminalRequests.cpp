// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TerminalRequests.h"

#include "helper/CredentialRequests.h"
#include "helper/Defaults.h"
#include "helper/Krb5Support.h"
#include "helper/Secret.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavro::helper {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TerminalRequests", text);
}

bool upperCaseRealm()
{
    return Defaults::get(Default::UpperCaseRealm) != 0;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "Tavro: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

/**
 * Reads one line from standard input a byte at a time: the library's own
 * prompter reads the password from the same descriptor next, so nothing
 * beyond the line may be buffered here.
 */
bool readLine(std::string* line)
{
    line->clear();
    for (;;) {
        char c = 0;
        const ssize_t count = ::read(STDIN_FILENO, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return !line->empty();
        if (c == '\n')
            return true;
        if (c != '\r')
            line->push_back(c);
    }
}

/**
 * The principal whose request it is. The user name is asked every time, so that the same answers fit
 * whether the request names someone or not (a password must never be read as a user name): Enter keeps
 * the name the request gives, else the login name. False on end of input.
 */
bool askPrincipal(const DialogRequest& request, QString* principal)
{
    const QString offered = request.userName.isEmpty() ? loginName() : request.userName;
    std::fputs(tr("User name [%1]: ").arg(offered).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    std::string line;
    if (!readLine(&line) && line.empty()) {
        std::fputc('\n', stdout);
        return false;
    }
    const QString typed = QString::fromLocal8Bit(line.c_str()).trimmed();
    // A realm typed with the name follows the upper-case setting; the request's realm and a principal taken
    // over whole (from the tickets at hand) are used as they stand.
    const QString name = typed.isEmpty() ? offered : composePrincipal(typed, QString(), upperCaseRealm());
    *principal = composePrincipal(name, request.realm, false);
    return true;
}

/// Asks hidden questions through the library's terminal prompter.
krb5_error_code askHidden(krb5_context context, const char* banner, std::initializer_list<const char*> questions,
                          std::vector<Secret>* answers)
{
    std::vector<std::string> buffers(questions.size());
    std::vector<krb5_data> replies(questions.size());
    std::vector<krb5_prompt> prompts(questions.size());
    std::size_t i = 0;
    for (const char* question : questions) {
        buffers[i].assign(1024, '\0');
        replies[i].data = buffers[i].data();
        replies[i].length = static_cast<unsigned int>(buffers[i].size());
        prompts[i].prompt = const_cast<char*>(question);
        prompts[i].hidden = 1;
        prompts[i].reply = &replies[i];
        ++i;
    }
    const krb5_error_code code =
        krb5_prompter_posix(context, nullptr, nullptr, banner, static_cast<int>(prompts.size()), prompts.data());
    answers->clear();
    answers->reserve(buffers.size());
    for (i = 0; i < buffers.size(); ++i) {
        if (code == 0)
            answers->push_back(Secret::take(replies[i].data, replies[i].length));
        wipe(buffers[i]);
    }
    return code;
}

/// The minutes moved into their range; a value that had to be moved is reported with `notice`.
uint32_t withinRange(const QString& notice, uint32_t minutes, const MinuteRange& range)
{
    const uint32_t within = range.clamp(minutes);
    if (within != minutes)
        printError(notice.arg(minutes).arg(range.lowest()).arg(range.highest()).arg(within));
    return within;
}

/// Opens the request's context and settles whose request it is; false (after saying why) when it cannot go on.
bool beginRequest(const DialogRequest& request, ContextPtr& context, QString* principal)
{
    const QString problem = openRequestContext(context);
    if (!problem.isEmpty()) {
        printError(problem);
        return false;
    }
    if (!askPrincipal(request, principal)) {
        printError(tr("No user name given."));
        return false;
    }
    return true;
}

} // namespace

int getTicketsOnTerminal(const DialogRequest& request)
{
    ContextPtr context;
    QString principal;
    if (!beginRequest(request, context, &principal))
        return -1;
    TicketOptions options = defaultTicketOptions();
    options.lifetimeMinutes =
        withinRange(tr("The ticket lifetime of %1 minutes is outside the allowed %2 to %3 minutes; asking for %4."),
                    options.lifetimeMinutes, options.lifetimeRange);
    if (options.renewable)
        options.renewMinutes = withinRange(
            tr("The renewable lifetime of %1 minutes is outside the allowed %2 to %3 minutes; asking for %4."),
            options.renewMinutes, options.renewRange);

    // No password in hand: the library asks "Password for user@REALM: " through the terminal prompter.
    class TerminalPrompter : public Prompter
    {
    public:
        krb5_error_code prompt(krb5_context ctx, const char* name, const char* banner, int count,
                               krb5_prompt prompts[]) override
        {
            return krb5_prompter_posix(ctx, nullptr, name, banner, count, prompts);
        }
    } prompter;
    const RequestOutcome outcome = requestTickets(principal, Secret(), options, &prompter, nullptr);
    if (!outcome.done) {
        printError(tr("Could not get tickets for %1: %2").arg(outcome.principal, outcome.message));
        return -1;
    }
    return 1;
}

int changePasswordOnTerminal(const DialogRequest& request)
{
    ContextPtr context;
    QString principal;
    if (!beginRequest(request, context, &principal))
        return -1;

    std::vector<Secret> old;
    const QByteArray oldQuestion = tr("Old password for %1").arg(principal).toLocal8Bit();
    if (krb5_error_code code = askHidden(context.get(), nullptr, {oldQuestion.constData()}, &old)) {
        printError(tr("Could not read the password: %1").arg(errorMessage(context.get(), code)));
        return -1;
    }
    std::vector<Secret> fresh;
    const QByteArray newQuestion = tr("New password").toLocal8Bit();
    const QByteArray againQuestion = tr("New password (again)").toLocal8Bit();
    if (krb5_error_code code =
            askHidden(context.get(), nullptr, {newQuestion.constData(), againQuestion.constData()}, &fresh)) {
        printError(tr("Could not read the password: %1").arg(errorMessage(context.get(), code)));
        return -1;
    }
    if (!(fresh[0] == fresh[1])) {
        printError(tr("The new passwords do not match."));
        return -1;
    }
    const RequestOutcome outcome = requestPasswordChange(principal, std::move(old[0]), std::move(fresh[0]), nullptr);
    if (outcome.done) {
        const QString changed = tr("Your password has been changed.");
        const QString line = outcome.message.isEmpty() ? changed : changed + QLatin1Char(' ') + outcome.message;
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
        return 1;
    }
    if (outcome.serviceResult > 0)
        printError(tr("The password of %1 was not changed: %2").arg(outcome.principal, outcome.message));
    else
        printError(tr("Could not change the password of %1: %2").arg(outcome.principal, outcome.message));
    return -1;
}

} // namespace tavro::helper
