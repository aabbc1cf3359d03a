// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/CredentialRequests.h"

#include "helper/CacheStore.h"
#include "helper/Defaults.h"
#include "helper/Krb5Support.h"

#include <QCoreApplication>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tavro::helper {

namespace {

// Carries out the two Kerberos exchanges behind the dialogs, getting tickets and changing a
// password, each with a context of its own and a RequestOutcome as its answer. Both start with
// RequestStart::begin(), which must succeed before the context, client or options are used. A
// ticket request notes what the default cache holds, collects the answer in a memory cache and
// only then replaces the default one. RequestControl decides between that last step and a caller
// who gives up: whichever comes first wins. Passwords are cleared right after the library call
// that needed them, whether it succeeded or not.
class InitCredsOptions
{
public:
    explicit InitCredsOptions(krb5_context context) : m_context(context) {}
    ~InitCredsOptions()
    {
        // Null when allocate() was not called or failed.
        if (m_options)
            krb5_get_init_creds_opt_free(m_context, m_options);
        if (m_localAddresses)
            krb5_free_addresses(m_context, m_localAddresses);
    }
    // A copy would free the options and addresses twice, and its m_public would still point into
    // the object it was copied from.
    InitCredsOptions(const InitCredsOptions&) = delete;
    InitCredsOptions& operator=(const InitCredsOptions&) = delete;

    krb5_error_code allocate() { return krb5_get_init_creds_opt_alloc(m_context, &m_options); }
    krb5_get_init_creds_opt* get() const { return m_options; }

    /// The request's address list: none, or the host's own addresses plus the public address.
    krb5_error_code setAddresses(bool none, uint32_t publicIp)
    {
        if (none) {
            // Setting a null list explicitly asks for tickets that are not bound to any address.
            krb5_get_init_creds_opt_set_address_list(m_options, nullptr);
            return 0;
        }
        krb5_error_code code = krb5_os_localaddr(m_context, &m_localAddresses);
        if (code != 0)
            return code;
        // Only the pointers are copied, to get a list that can grow; the addresses still belong to
        // m_localAddresses, which the destructor frees.
        for (krb5_address** address = m_localAddresses; address && *address; ++address)
            m_addresses.push_back(*address);
        if (publicIp != 0) {
            // Kerberos wants the address bytes in network order: 0x01020304 is stored as the bytes
            // 1, 2, 3, 4 on any host. The value sits in a member because m_public.contents points
            // to it until the request is over.
            m_publicBytes = htonl(publicIp);
            m_public.magic = KV5M_ADDRESS;
            m_public.addrtype = ADDRTYPE_INET;
            m_public.length = 4;
            m_public.contents = reinterpret_cast<krb5_octet*>(&m_publicBytes);
            m_addresses.push_back(&m_public);
        }
        // The library finds the end of the list by this null. It is the last push_back, because a
        // later one could move the storage whose address the options get next.
        m_addresses.push_back(nullptr);
        krb5_get_init_creds_opt_set_address_list(m_options, m_addresses.data());
        return 0;
    }

private:
    krb5_context m_context;
    krb5_get_init_creds_opt* m_options = nullptr;
    krb5_address** m_localAddresses = nullptr;
    // The options keep a pointer to this vector's storage, so it must stay unchanged, and this
    // object alive, until the request has run.
    std::vector<krb5_address*> m_addresses;
    krb5_address m_public{};
    uint32_t m_publicBytes = 0;
};

// Frees the two buffers that krb5_change_password fills, on every way out. Both start zeroed, so
// freeing them is also fine when the call failed before filling them.
struct ChangePasswordStrings
{
    krb5_context context;
    krb5_data codeString{};
    krb5_data resultString{};
    ~ChangePasswordStrings()
    {
        krb5_free_data_contents(context, &codeString);
        krb5_free_data_contents(context, &resultString);
    }
};

/// A failed request's outcome: the code and the library's words for it.
RequestOutcome failed(RequestOutcome& outcome, krb5_context context, krb5_error_code code)
{
    outcome.code = code;
    outcome.message = requestErrorMessage(context, code);
    return outcome;
}

/// What both requests begin with: a context of their own, the client principal, the request's options.
struct RequestStart
{
    // Declared first so that it is destroyed last: the client and the options below are freed with
    // this context.
    ContextPtr context;
    // Optional, like the options, because both need a context to be constructed and it exists only
    // once begin() has made it.
    std::optional<Principal> client;
    std::optional<InitCredsOptions> options;

    /// Sets them up for `principal`; false, with the outcome saying why, when one of them fails.
    bool begin(const QString& principal, RequestOutcome& outcome)
    {
        outcome.principal = principal;
        if ((outcome.code = makeContext(context)) != 0) {
            // There is no context to ask for a message yet, hence the null.
            outcome.message = errorMessage(nullptr, outcome.code);
            return false;
        }
        krb5_context ctx = context.get();
        client.emplace(ctx);
        if (krb5_error_code code = krb5_parse_name(ctx, principal.toUtf8().constData(), client->out())) {
            failed(outcome, ctx, code);
            return false;
        }
        // Messages now name the principal as parsed; up to here, and when parsing fails, they
        // carry the text that was passed in.
        outcome.principal = QString::fromUtf8(client->name().c_str());
        options.emplace(ctx);
        if (krb5_error_code code = options->allocate()) {
            failed(outcome, ctx, code);
            return false;
        }
        return true;
    }
};

// krb5_data is not null-terminated, so its length has to be passed along; an empty one gives an
// empty string.
QString fromData(const krb5_data& data)
{
    return QString::fromUtf8(data.data, static_cast<qsizetype>(data.length)).trimmed();
}

} // namespace

// The minutes are passed on unclamped together with their ranges; requestTickets() does the
// clamping. For the flags any value but 0 means on.
TicketOptions defaultTicketOptions()
{
    TicketOptions options;
    options.lifetimeMinutes = Defaults::get(Default::Lifetime);
    options.renewMinutes = Defaults::get(Default::RenewTill);
    options.lifetimeRange = Defaults::lifetimeRange();
    options.renewRange = Defaults::renewRange();
    options.forwardable = Defaults::get(Default::Forwardable) != 0;
    options.proxiable = Defaults::get(Default::Proxiable) != 0;
    options.renewable = Defaults::get(Default::Renewable) != 0;
    options.noAddresses = Defaults::get(Default::NoAddresses) != 0;
    options.publicIp = Defaults::get(Default::PublicIp);
    return options;
}

// Returns false while a store is running or after one succeeded, so the caller knows that giving
// up came too late. After a failed store both flags are false and abandoning works again.
bool RequestControl::abandon()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_committing || m_committed)
        return false;
    m_abandoned = true;
    return true;
}

bool RequestControl::abandoned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
}

// Runs `store` unless the request was abandoned first, and returns whether it stored. False
// therefore has two meanings, which the caller has to tell apart itself.
bool RequestControl::commit(const std::function<bool()>& store)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return false;
        // The mutex is released while `store` runs, as that can wait for the cache's lock. This
        // flag stands in for it, so abandon() answers false at once instead of blocking.
        m_committing = true;
    }
    const bool stored = store();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_committing = false;
    m_committed = stored;
    return stored;
}

// The library's C callback: `data` is the Prompter that was given to krb5_get_init_creds_password,
// and a nonzero return ends that request with this code.
krb5_error_code KRB5_CALLCONV forwardPrompts(krb5_context context, void* data, const char* name, const char* banner,
                                             int count, krb5_prompt prompts[])
{
    auto* prompter = static_cast<Prompter*>(data);
    if (!prompter)
        return KRB5_LIBOS_CANTREADPWD;
    return prompter->prompt(context, name, banner, count, prompts);
}

RequestOutcome requestTickets(const QString& principal, Secret password, const TicketOptions& options,
                              Prompter* prompter, RequestControl* control)
{
    RequestOutcome outcome;
    RequestStart start;
    if (!start.begin(principal, outcome))
        return outcome;
    krb5_context ctx = start.context.get();
    const Principal& client = *start.client;
    InitCredsOptions& requestOptions = *start.options;
    auto fail = [&](krb5_error_code code) { return failed(outcome, ctx, code); };
    krb5_get_init_creds_opt* opt = requestOptions.get();
    // Within their ranges the spans fit the library's signed 32-bit seconds.
    const uint32_t lifetime = options.lifetimeRange.clamp(options.lifetimeMinutes);
    const uint32_t renewal = options.renewRange.clamp(options.renewMinutes);
    // Minutes become seconds: 600 minutes, when within the range, are 36000.
    krb5_get_init_creds_opt_set_tkt_life(opt, static_cast<krb5_deltat>(lifetime * 60));
    // Zero is set explicitly for a ticket that is not renewable; leaving it unset would let the
    // library's configuration choose a renewable lifetime.
    krb5_get_init_creds_opt_set_renew_life(opt, options.renewable ? static_cast<krb5_deltat>(renewal * 60) : 0);
    krb5_get_init_creds_opt_set_forwardable(opt, options.forwardable);
    krb5_get_init_creds_opt_set_proxiable(opt, options.proxiable);
    if (krb5_error_code code = requestOptions.setAddresses(options.noAddresses, options.publicIp))
        return fail(code);

    // What the default cache holds before the KDC is asked: the new tickets replace only that, so that a
    // destroy or another get while the KDC answers wins.
    QString problem;
    // Opening the target comes before the KDC is asked, so an unusable default cache ends the
    // request before any password is sent for or prompted.
    krb5_error_code openCode = 0;
    const std::unique_ptr<CacheStore> target =
        CacheStore::open(ctx, CacheStore::Role::Default, {}, &problem, &openCode);
    if (!target) {
        outcome.code = openCode;
        outcome.message = problem;
        return outcome;
    }
    const CacheState before = target->read();

    // The answer lands in a memory cache first; only a request nobody gave up on reaches the default cache.
    Cache memory(ctx);
    if (krb5_error_code code = krb5_cc_new_unique(ctx, "MEMORY", nullptr, memory.out()))
        return fail(code);
    // Makes the library write the tickets into the memory cache as part of the call below.
    krb5_get_init_creds_opt_set_out_ccache(ctx, opt, memory.get());

    Credentials creds(ctx);
    krb5_error_code code = krb5_get_init_creds_password(ctx, creds.get(), client.get(),
                                                        // No password: the prompter asks for it.
                                                        password.empty() ? nullptr : password.c_str(),
                                                        prompter ? forwardPrompts : nullptr, prompter, 0, nullptr, opt);
    password.clear();
    if (code != 0) {
        // Destroying a cache also frees its handle, so release() must follow to keep the wrapper
        // from closing it a second time.
        krb5_cc_destroy(ctx, memory.get());
        memory.release();
        return fail(code);
    }

    StoreResult result;
    // Tells the two reasons for a false commit apart: still false means that the request was
    // abandoned and `store` never ran; true means that replace() did not succeed and `result` says
    // why.
    bool tried = false;
    auto store = [&]() {
        tried = true;
        result = target->replace(memory.get(), before);
        return result.succeeded();
    };
    const bool stored = control ? control->commit(store) : store();
    krb5_cc_destroy(ctx, memory.get());
    memory.release();
    if (!stored) {
        if (!tried) {
            // The same code as for an interrupted prompt, so giving up looks alike to the caller
            // whenever it happens.
            outcome.code = KRB5_LIBOS_PWDINTR;
            return outcome;
        }
        // The old tickets stay; say why the new ones did not replace them.
        outcome.code = result.kind == StoreResult::Kind::Changed ? ECANCELED : KRB5_CC_WRITE;
        outcome.message =
            QCoreApplication::translate("tavro::helper", "The new tickets were not stored: %1").arg(result.reason);
        return outcome;
    }
    // The KDC may answer with another client name than the one asked for, so the outcome reports
    // the one in the tickets. If it cannot be turned into text, the name from begin() stays.
    char* obtained = nullptr;
    if (krb5_unparse_name(ctx, creds->client, &obtained) == 0) {
        outcome.principal = QString::fromUtf8(obtained);
        krb5_free_unparsed_name(ctx, obtained);
    }
    outcome.done = true;
    return outcome;
}

// First gets a ticket with the old password, then sends the new one with it. The ticket stays in
// `creds`, and the default cache is not touched. An exchange that fails sets `code`, whereas a
// service that answers but refuses sets `serviceResult`.
RequestOutcome requestPasswordChange(const QString& principal, Secret oldPassword, Secret newPassword,
                                     Prompter* prompter)
{
    RequestOutcome outcome;
    RequestStart start;
    if (!start.begin(principal, outcome))
        return outcome;
    krb5_context ctx = start.context.get();
    const Principal& client = *start.client;
    auto fail = [&](krb5_error_code code) { return failed(outcome, ctx, code); };
    // A short-lived ticket for the password service alone, as kpasswd asks for it.
    krb5_get_init_creds_opt* opt = start.options->get();
    krb5_get_init_creds_opt_set_tkt_life(opt, 5 * 60);
    krb5_get_init_creds_opt_set_renew_life(opt, 0);
    krb5_get_init_creds_opt_set_forwardable(opt, 0);
    krb5_get_init_creds_opt_set_proxiable(opt, 0);
    krb5_get_init_creds_opt_set_address_list(opt, nullptr);

    Credentials creds(ctx);
    krb5_error_code code =
        krb5_get_init_creds_password(ctx, creds.get(), client.get(), oldPassword.c_str(),
                                     prompter ? forwardPrompts : nullptr, prompter, 0, "kadmin/changepw", opt);
    oldPassword.clear();
    if (code != 0) {
        // The new password was not used yet, but this return skips the clearing further down.
        newPassword.clear();
        return fail(code);
    }

    int resultCode = 0;
    ChangePasswordStrings strings{ctx};
    code = krb5_change_password(ctx, creds.get(), newPassword.c_str(), &resultCode, &strings.codeString,
                                &strings.resultString);
    newPassword.clear();
    if (code != 0)
        return fail(code);

    // A zero `code` only says that the service answered; whether it changed the password is in
    // resultCode.
    outcome.serviceResult = resultCode;
    QString answer;
    // Active Directory packs its policy into a binary answer; the library turns it into words (and gives
    // general advice for a refusal that comes without any).
    char* readable = nullptr;
    // A refusal is looked up even when its text is empty, to get the general advice. A success
    // without text is skipped, so that no such advice appears beside it.
    if ((strings.resultString.length > 0 || resultCode != 0) &&
        krb5_chpw_message(ctx, &strings.resultString, &readable) == 0 && readable) {
        answer = QString::fromUtf8(readable).trimmed();
        krb5_free_string(ctx, readable);
    }
    const QString codeText = fromData(strings.codeString);
    // With the code text "Rejected" and the answer "Too short" this gives "Rejected: Too short";
    // if one is empty the other stands alone, without the colon.
    outcome.message = answer.isEmpty()     ? codeText
                      : codeText.isEmpty() ? answer
                                           : codeText + QStringLiteral(": ") + answer;
    outcome.done = resultCode == 0;
    return outcome;
}

} // namespace tavro::helper
