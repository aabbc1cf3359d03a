// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/KdcProbe.h"

#include "app/LibraryBinding.h"
#include "app/StoredLocations.h"
#include "platform/WindowThread.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The KDC's refusals of a client it looked up: they come only from a KDC that serves the realm.
constexpr std::array<krb5_error_code, 6> kKdcAnswers = {
    KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN, KRB5KDC_ERR_PADATA_TYPE_NOSUPP, KRB5KDC_ERR_CLIENT_REVOKED,
    KRB5KDC_ERR_CLIENT_NOTYET,       KRB5KDC_ERR_PREAUTH_FAILED,     KRB5KDC_ERR_PREAUTH_REQUIRED,
};

// Counts characters without the terminator; the array below has 17 bytes for these 16.
constexpr unsigned kPasswordLength = 16;
// Stands in for the random password when the library cannot make random bytes.
constexpr char kFallbackCharacter = 'x';

} // namespace

int KdcProbe()
{
    tavro::checkOffWindowThread("the KDC probe, which waits for the network,");
    // One slot answers for the whole table: start-up binds the Kerberos 5 functions all or none,
    // so the calls below need no tests of their own.
    if (!pkrb5_init_context)
        return 0;

    krb5_creds credentials;
    // Zeroed so that the cleanup can free the contents even when no request was made.
    std::memset(&credentials, 0, sizeof credentials);
    krb5_context context = nullptr;
    krb5_ccache cache = nullptr;
    krb5_principal cachePrincipal = nullptr;
    krb5_principal probe = nullptr;
    int answered = 0;

    // Each step needs the one before it, and the first failure leaves the answer at 0. The stored
    // cache choice has to be set before the default cache is opened. "foo" is parsed when the
    // cache yields no principal: a name without a realm gets the default realm, and the realm is
    // all that is used of it.
    if (pkrb5_init_context(&context) == 0 && UseStoredDefaultCache(context) == 0 &&
        pkrb5_cc_default(context, &cache) == 0 &&
        (pkrb5_cc_get_principal(context, cache, &cachePrincipal) == 0 ||
         pkrb5_parse_name(context, "foo", &cachePrincipal) == 0)) {
        // This refers into cachePrincipal, which must therefore outlive the building of the probe
        // principal.
        const krb5_data& realm = cachePrincipal->realm;
        if (pkrb5_build_principal(context, &probe, realm.length, realm.data, "KERBEROS-KDC-PROBE", nullptr) == 0) {
            std::array<char, kPasswordLength + 1> password{};
            krb5_data random{};
            random.length = kPasswordLength;
            random.data = password.data();
            if (pkrb5_c_random_make_octets(context, &random) != 0)
                std::fill_n(password.begin(), kPasswordLength, kFallbackCharacter);
            password[kPasswordLength] = '\0';
            // The null prompter keeps the library from asking anyone for input.
            const krb5_error_code result = pkrb5_get_init_creds_password(context, &credentials, probe, password.data(),
                                                                         nullptr, nullptr, 0, nullptr, nullptr);
            std::fill(password.begin(), password.end(), '\0');
            // A demand for pre-authentication gives 1; an unreachable KDC yields a code outside
            // the list and gives 0.
            answered = std::find(kKdcAnswers.begin(), kKdcAnswers.end(), result) != kKdcAnswers.end() ? 1 : 0;
        }
    }

    // The other objects were made with the context, so without it there is nothing to free, and it
    // goes last.
    if (context) {
        // The credentials may point at the probe principal, which is freed on its own below.
        if (credentials.client == probe)
            credentials.client = nullptr;
        pkrb5_free_cred_contents(context, &credentials);
        if (cachePrincipal)
            pkrb5_free_principal(context, cachePrincipal);
        if (probe)
            pkrb5_free_principal(context, probe);
        if (cache)
            pkrb5_cc_close(context, cache);
        pkrb5_free_context(context);
    }
    return answered;
}
