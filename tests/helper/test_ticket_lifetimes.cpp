// SPDX-License-Identifier: GPL-2.0-or-later
// The lifetimes a ticket request asks the test KDC for stay within the allowed ranges, whatever the stored
// defaults and the environment say, and never wrap in 32 bits.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "helper/CredentialRequests.h"
#include "helper/Defaults.h"

#include <optional>

using namespace tavro::test;
using tavro::helper::Default;
using tavro::helper::Defaults;

namespace {

struct LifetimeCase
{
    const char* name;
    std::vector<std::pair<Default, uint32_t>> stored;
    const char* lifetimeVariable;  // LIFETIME, or null for unset
    const char* renewTillVariable; // RENEW_TILL, or null for unset
    uint32_t lifetimeMinutes;      // of the ticket obtained
    uint32_t renewMinutes;         // renewable span from its start; 0 for a ticket that is not renewable
};

void PrintTo(const LifetimeCase& c, std::ostream* out)
{
    *out << c.name;
}

class TicketLifetimes : public testing::TestWithParam<LifetimeCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(Defaults::reset()); }
    void TearDown() override { ASSERT_TRUE(Defaults::reset()); }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
};

TEST_P(TicketLifetimes, TheTicketLastsWithinTheRanges)
{
    const LifetimeCase& c = GetParam();
    for (const auto& [which, value] : c.stored)
        ASSERT_TRUE(Defaults::set(which, value));
    const auto variable = [](const char* value) { return value ? QString::fromLatin1(value) : QString(); };
    ScopedEnv lifetime("LIFETIME", variable(c.lifetimeVariable));
    ScopedEnv renewTill("RENEW_TILL", variable(c.renewTillVariable));

    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("lifetime"));
    const QByteArray password = m_kdc.addPrincipal(name).toUtf8();
    const tavro::helper::RequestOutcome outcome =
        tavro::helper::requestTickets(name + QLatin1Char('@') + m_kdc.realm,
                                      tavro::helper::Secret(password.constData(), std::size_t(password.size())),
                                      tavro::helper::defaultTicketOptions(), nullptr, nullptr);
    ASSERT_TRUE(outcome.done) << outcome.message.toStdString();

    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_EQ(listing.info.state, TICKETS_VALID);
    EXPECT_NEAR(listing.info.lifetime, c.lifetimeMinutes * 60.0, kClockSlack);
    EXPECT_NEAR(listing.info.renew_till, c.renewMinutes * 60.0, kClockSlack);
}

// The test KDC grants at most a day, renewable for at most a week. The factory ranges are 5 to 1440 minutes
// and 600 to 43200 minutes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TicketLifetimes,
    testing::Values(
        LifetimeCase{"LIFETIME of 2^32-1 minutes", {{Default::LifeMax, 120}}, "4294967295", nullptr, 120, 10080},
        LifetimeCase{"LIFETIME below the minimum", {{Default::LifeMin, 30}}, "1", nullptr, 30, 10080},
        LifetimeCase{"LIFETIME above the maximum", {{Default::LifeMax, 90}}, "100000", nullptr, 90, 10080},
        LifetimeCase{"stored lifetime of 2^32-1 minutes",
                     {{Default::Lifetime, 0xffffffff}, {Default::LifeMax, 120}},
                     nullptr,
                     nullptr,
                     120,
                     10080},
        LifetimeCase{"stored lifetime below the minimum",
                     {{Default::Lifetime, 1}, {Default::LifeMin, 45}},
                     nullptr,
                     nullptr,
                     45,
                     10080},
        LifetimeCase{"stored renewable lifetime of 2^32-1 minutes",
                     {{Default::RenewTill, 0xffffffff}, {Default::RenewMax, 2880}},
                     nullptr,
                     nullptr,
                     600,
                     2880},
        LifetimeCase{"RENEW_TILL below the minimum", {{Default::RenewMin, 720}}, nullptr, "1", 600, 720},
        LifetimeCase{"RENEW_TILL of 2^32-1 minutes", {{Default::RenewMax, 4320}}, nullptr, "4294967295", 600, 4320},
        // Ranges that reach beyond what a request can carry in 32 bits are cut: the KDC then grants its own
        // longest spans.
        LifetimeCase{"stored ranges of 2^32-1 minutes",
                     {{Default::Lifetime, 0xffffffff},
                      {Default::LifeMax, 0xffffffff},
                      {Default::RenewTill, 0xffffffff},
                      {Default::RenewMax, 0xffffffff}},
                     nullptr,
                     nullptr,
                     1440,
                     10080},
        // A maximum below the minimum counts as the minimum.
        LifetimeCase{"inverted range", {{Default::LifeMin, 90}, {Default::LifeMax, 30}}, nullptr, nullptr, 90, 10080},
        LifetimeCase{
            "not renewable", {{Default::Renewable, 0}, {Default::RenewTill, 0xffffffff}}, nullptr, nullptr, 600, 0}));

} // namespace
