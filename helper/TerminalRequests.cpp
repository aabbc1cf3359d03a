// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TerminalRequests.h"

#include "helper/CredentialRequests.h"
#include "helper/Defaults.h"
#include "helper/Krb5Support.h"
#include "helper/Secret.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavro::helper {

namespace {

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

/// The user name the request names, else the one typed at the prompt, else the login name.
bool askUserName(const DialogRequest& request, QString* userName)
{
    if (!request.userName.isEmpty()) {
        *userName = request.userName;
        return true;
    }
    const QString login = loginName();
    std::fprintf(stdout, "User name [%s]: ", login.toLocal8Bit().constData());
    std::fflush(stdout);
    std::string line;
    if (!readLine(&line) && line.empty()) {
        std::fputc('\n', stdout);
        return false;
    }
    const QString typed = QString::fromLocal8Bit(line.c_str()).trimmed();
    *userName = typed.isEmpty() ? login : typed;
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
    for (i = 0; i < buffers.size(); ++i) {
        if (code == 0)
            answers->emplace_back(QString::fromUtf8(replies[i].data, static_cast<qsizetype>(replies[i].length)));
        wipe(buffers[i]);
    }
    return code;
}

/// Opens the request's context and settles whose request it is; false (after saying why) when it cannot go on.
bool beginRequest(const DialogRequest& request, ContextPtr& context, QString* principal)
{
    const QString problem = openRequestContext(context);
    if (!problem.isEmpty()) {
        printError(problem);
        return false;
    }
    QString userName;
    if (!askUserName(request, &userName)) {
        printError(QStringLiteral("No user name given."));
        return false;
    }
    *principal = composePrincipal(userName, request.realm, Defaults::get(Default::UpperCaseRealm) != 0);
    return true;
}

} // namespace

int getTicketsOnTerminal(const DialogRequest& request)
{
    ContextPtr context;
    QString principal;
    if (!beginRequest(request, context, &principal))
        return -1;
    const TicketOptions options = defaultTicketOptions();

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
        printError(QStringLiteral("Could not get tickets for %1: %2").arg(outcome.principal, outcome.message));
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
    const QByteArray oldQuestion = QStringLiteral("Old password for %1").arg(principal).toLocal8Bit();
    if (krb5_error_code code = askHidden(context.get(), nullptr, {oldQuestion.constData()}, &old)) {
        printError(QStringLiteral("Could not read the password: %1").arg(errorMessage(context.get(), code)));
        return -1;
    }
    std::vector<Secret> fresh;
    if (krb5_error_code code = askHidden(context.get(), nullptr, {"New password", "New password (again)"}, &fresh)) {
        printError(QStringLiteral("Could not read the password: %1").arg(errorMessage(context.get(), code)));
        return -1;
    }
    if (!(fresh[0] == fresh[1])) {
        printError(QStringLiteral("The new passwords do not match."));
        return -1;
    }
    const RequestOutcome outcome = requestPasswordChange(principal, std::move(old[0]), std::move(fresh[0]), nullptr);
    if (outcome.done) {
        std::fprintf(stdout, "Your password has been changed.%s%s\n", outcome.message.isEmpty() ? "" : " ",
                     outcome.message.toLocal8Bit().constData());
        std::fflush(stdout);
        return 1;
    }
    if (outcome.serviceResult > 0)
        printError(QStringLiteral("The password of %1 was not changed: %2").arg(outcome.principal, outcome.message));
    else
        printError(QStringLiteral("Could not change the password of %1: %2").arg(outcome.principal, outcome.message));
    return -1;
}

} // namespace tavro::helper
