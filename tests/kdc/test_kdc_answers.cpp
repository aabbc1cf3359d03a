// SPDX-License-Identifier: GPL-2.0-or-later
// What a real MIT KDC answers to initial-credentials requests: the codes the KDC probe counts as "a KDC is
// there", and what comes back when none is.
#include "tests/kdc/RandomPassword.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <krb5.h>

#include <set>

using namespace tavro::test;

namespace {

const QString kProbePrincipal = QStringLiteral("KERBEROS-KDC-PROBE");

// Any of these means a KDC read the probe's request and answered about its principal.
const std::set<krb5_error_code> kKdcAnswered = {
    KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN, KRB5KDC_ERR_PADATA_TYPE_NOSUPP, KRB5KDC_ERR_CLIENT_REVOKED,
    KRB5KDC_ERR_CLIENT_NOTYET,       KRB5KDC_ERR_PREAUTH_FAILED,     KRB5KDC_ERR_PREAUTH_REQUIRED,
};

struct Answer
{
    krb5_error_code code = 0;
    QString message;
    krb5_flags ticketFlags = 0;
    krb5_timestamp authTime = 0;
    krb5_timestamp endTime = 0;
    krb5_timestamp renewTill = 0;
};

/// One krb5_get_init_creds_password call, as the program makes it, against the realm of `krb5Config`.
Answer requestTickets(const QString& krb5Config, const QString& principal, const QString& password,
                      krb5_deltat renewLife = 0)
{
    // A context reads KRB5_CONFIG when it is made; it must not see the machine's configuration.
    ScopedEnv config("KRB5_CONFIG", krb5Config);
    krb5_context context = nullptr;
    if (krb5_error_code code = krb5_init_context(&context)) {
        ADD_FAILURE() << "krb5_init_context: " << code;
        return {code, {}};
    }
    Answer answer;
    krb5_principal client = nullptr;
    krb5_get_init_creds_opt* options = nullptr;
    krb5_creds creds = {};
    answer.code = krb5_parse_name(context, principal.toUtf8().constData(), &client);
    if (!answer.code)
        answer.code = krb5_get_init_creds_opt_alloc(context, &options);
    if (!answer.code) {
        if (renewLife)
            krb5_get_init_creds_opt_set_renew_life(options, renewLife);
        answer.code = krb5_get_init_creds_password(context, &creds, client, password.toUtf8().constData(), nullptr,
                                                   nullptr, 0, nullptr, options);
    }
    if (answer.code) {
        const char* message = krb5_get_error_message(context, answer.code);
        answer.message = QString::fromUtf8(message);
        krb5_free_error_message(context, message);
    } else {
        answer.ticketFlags = creds.ticket_flags;
        answer.authTime = creds.times.authtime;
        answer.endTime = creds.times.endtime;
        answer.renewTill = creds.times.renew_till;
        krb5_free_cred_contents(context, &creds);
    }
    krb5_get_init_creds_opt_free(context, options);
    krb5_free_principal(context, client);
    krb5_free_context(context);
    return answer;
}

struct RefusalCase
{
    const char* what;
    bool create;               ///< false: ask for a principal the KDC does not know
    QStringList kadminOptions; ///< of the principal, when it is created
    krb5_error_code code;
    const char* message; ///< %1: the principal
    bool kdcAnswered;    ///< whether the probe may take it as a KDC's answer
};

void PrintTo(const RefusalCase& test, std::ostream* out)
{
    *out << test.what;
}

class KdcRefusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(KdcRefusal, AnswersWithTheExpectedCode)
{
    const RefusalCase& test = GetParam();
    const TestKdc& kdc = TestKdc::shared();
    QString principal = kProbePrincipal + QLatin1Char('@') + kdc.realm;
    if (test.create) {
        principal = TestKdc::uniquePrincipalName(QStringLiteral("refused")) + QLatin1Char('@') + kdc.realm;
        kdc.addPrincipal(principal, test.kadminOptions);
    }

    // A random password, as the probe sends: never the principal's own.
    const Answer answer = requestTickets(kdc.krb5Config, principal, randomPassword());
    EXPECT_EQ(answer.code, test.code) << answer.message.toStdString();
    EXPECT_EQ(answer.message.toStdString(),
              QString::fromUtf8(test.message).replace(QStringLiteral("%1"), principal).toStdString());
    EXPECT_EQ(kKdcAnswered.count(answer.code) == 1, test.kdcAnswered);
}

const RefusalCase kRefusals[] = {
    {"UnknownProbePrincipal",
     false,
     {},
     KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN,
     "Client '%1' not found in Kerberos database",
     true},
    {"PreauthenticationWithWrongPassword",
     true,
     {QStringLiteral("+requires_preauth")},
     KRB5KDC_ERR_PREAUTH_FAILED,
     "Preauthentication failed",
     true},
    {"DisabledPrincipal",
     true,
     {QStringLiteral("-allow_tix")},
     KRB5KDC_ERR_CLIENT_REVOKED,
     "Client's credentials have been revoked",
     true},
    // Without required preauthentication the KDC sends its reply and only the client finds the password
    // wrong: the code is the client's own and says nothing about a KDC.
    {"WrongPasswordWithoutPreauthentication",
     true,
     {},
     KRB5KRB_AP_ERR_BAD_INTEGRITY,
     "Decrypt integrity check failed",
     false},
};

INSTANTIATE_TEST_SUITE_P(KdcAnswers, KdcRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.what; });

TEST(KdcAnswers, UserGetsRenewableTicketsCappedAtSevenDays)
{
    const TestKdc& kdc = TestKdc::shared();
    constexpr krb5_deltat kThirtyDays = 30 * 24 * 3600;
    constexpr krb5_deltat kSevenDays = 7 * 24 * 3600;
    const Answer answer = requestTickets(kdc.krb5Config, kdc.userPrincipal, kdc.userPassword, kThirtyDays);
    ASSERT_EQ(answer.code, 0) << answer.message.toStdString();
    EXPECT_TRUE(answer.ticketFlags & TKT_FLG_RENEWABLE);
    EXPECT_TRUE(answer.ticketFlags & TKT_FLG_INITIAL);
    EXPECT_EQ(answer.endTime - answer.authTime, 24 * 3600);
    // The client counts the span from its own clock just before the KDC's: a second may be lost.
    EXPECT_LE(answer.renewTill - answer.authTime, kSevenDays);
    EXPECT_GE(answer.renewTill - answer.authTime, kSevenDays - 1);
}

TEST(KdcAnswers, ClosedPortIsUnreachable)
{
    const UnreachableKdc closed;
    const Answer answer =
        requestTickets(closed.krb5Config(), kProbePrincipal + QLatin1Char('@') + closed.realm(), randomPassword());
    EXPECT_EQ(answer.code, KRB5_KDC_UNREACH);
    EXPECT_EQ(answer.message.toStdString(), "Cannot contact any KDC for realm '" + closed.realm().toStdString() + "'");
    EXPECT_FALSE(kKdcAnswered.count(answer.code));
}

// Waits about 27 s for the library to give up: one case only.
TEST(KdcAnswers, SilentKdcIsNoAnswer)
{
    const SilentKdc silent;
    const Answer answer =
        requestTickets(silent.krb5Config(), kProbePrincipal + QLatin1Char('@') + silent.realm(), randomPassword());
    EXPECT_EQ(answer.code, KRB5_KDC_UNREACH);
    EXPECT_EQ(answer.message.toStdString(), "Cannot contact any KDC for realm '" + silent.realm().toStdString() + "'");
    EXPECT_FALSE(kKdcAnswered.count(answer.code));
}

} // namespace
