// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <krb5/krb5.h>

#include <memory>
#include <string>
#include <type_traits>

namespace tavro::helper {

struct ContextDeleter
{
    void operator()(krb5_context context) const { krb5_free_context(context); }
};
/// An owned Kerberos 5 context.
using ContextPtr = std::unique_ptr<std::remove_pointer_t<krb5_context>, ContextDeleter>;

/// A new context on the current configuration, whose default cache is the one the user chose in the program
/// (useStoredDefaultCache); the error code of krb5_init_context on failure.
krb5_error_code makeContext(ContextPtr& context);

/// Makes the cache the user chose in the program ("ccname" in the store, read now) the context's default cache,
/// unless the user's environment names one in KRB5CCNAME. 0, or the library's error code.
krb5_error_code useStoredDefaultCache(krb5_context context);

/// The library's own text for an error code; works without a context too.
QString errorMessage(krb5_context context, krb5_error_code code);

/**
 * The text for a failed credentials request: the library's message, led by
 * "Password incorrect" for the two codes a wrong password gives (with and
 * without pre-authentication), whose own texts do not say so.
 */
QString requestErrorMessage(krb5_context context, krb5_error_code code);

/**
 * Opens a context for a request on the Kerberos configuration. Returns the
 * message that tells the user why the configuration cannot be used (the
 * context is then null), or an empty text with the context open. MIT accepts
 * a missing file as an empty configuration; a request on one would look for
 * its KDC in the DNS, so a missing file counts as unreadable here.
 */
QString openRequestContext(ContextPtr& context);

/// An open credentials cache, closed with the context it was opened with.
class Cache
{
public:
    explicit Cache(krb5_context context) : m_context(context) {}
    ~Cache() { reset(); }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    krb5_ccache* out()
    {
        reset();
        return &m_cache;
    }
    krb5_ccache get() const { return m_cache; }
    explicit operator bool() const { return m_cache != nullptr; }
    /// Forgets the handle without closing it (after krb5_cc_destroy, which closes it).
    void release() { m_cache = nullptr; }
    /// "TYPE:residual"
    std::string fullName() const;

private:
    void reset()
    {
        if (m_cache)
            krb5_cc_close(m_context, m_cache);
        m_cache = nullptr;
    }
    krb5_context m_context;
    krb5_ccache m_cache = nullptr;
};

/// An owned principal.
class Principal
{
public:
    explicit Principal(krb5_context context) : m_context(context) {}
    ~Principal() { reset(); }
    Principal(const Principal&) = delete;
    Principal& operator=(const Principal&) = delete;

    krb5_principal* out()
    {
        reset();
        return &m_principal;
    }
    krb5_principal get() const { return m_principal; }
    explicit operator bool() const { return m_principal != nullptr; }
    /// The principal as text, empty when there is none or it cannot be unparsed.
    std::string name() const;

private:
    void reset()
    {
        if (m_principal)
            krb5_free_principal(m_context, m_principal);
        m_principal = nullptr;
    }
    krb5_context m_context;
    krb5_principal m_principal = nullptr;
};

/// Credentials whose contents are freed (keys wiped by the library) at the end.
class Credentials
{
public:
    explicit Credentials(krb5_context context) : m_context(context) {}
    ~Credentials() { krb5_free_cred_contents(m_context, &m_creds); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    krb5_creds* get() { return &m_creds; }
    krb5_creds* operator->() { return &m_creds; }

private:
    krb5_context m_context;
    krb5_creds m_creds{};
};

/// Whether a principal is the ticket-granting service of a realm: krbtgt/REALM@REALM.
bool isTicketGrantingService(krb5_context context, krb5_const_principal server, const krb5_data& realm);

/**
 * The realms the configuration lists under [realms], in file order, and the
 * default realm it names in [libdefaults] (empty when it names none). Reads
 * the configuration only, so it never waits for the DNS.
 */
QStringList configuredRealms(krb5_context context, QString* defaultRealm);

/**
 * The library's default realm: the configured one, else the one it finds
 * through the DNS or the host's domain. May wait for the network, so never on
 * the window thread. Empty when there is none.
 */
QString lookUpDefaultRealm();

} // namespace tavro::helper
