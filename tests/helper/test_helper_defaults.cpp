// SPDX-License-Identifier: GPL-2.0-or-later
// The stored ticket defaults: factory values from the Kerberos configuration, what the store keeps,
// the environment's overrides, and the settings the library reads for the program.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>

using namespace tavro::test;

namespace {

// Checks which source supplies each ticket default: the Kerberos configuration gives the factory
// value, a stored value beats it, and an environment variable beats both. Tests point KRB5_CONFIG
// at a data file and go through the library's get and set functions. The stored values, kept under
// this key, outlive a single test, so Tavro_reset_defaults has to clear them around it. The last
// two tests cover settings outside this key: the lock of file locations and the time server's
// name.
const QString kDefaultsKey = QStringLiteral("Software\\Vexa\\TicketHelper\\Defaults");

// Needs TAVRO_TEST_DATA to name the data directory. Existence is not checked, which the case of a
// missing configuration file relies on.
QString dataFile(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("TAVRO_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

class Defaults : public testing::Test
{
protected:
    // Starts without stored values; if the reset fails, the test body does not run, as its
    // expectations would mean nothing.
    void SetUp() override { ASSERT_EQ(Tavro_reset_defaults(), 0); }
    void TearDown() override { Tavro_reset_defaults(); }

    // As a member it is set before SetUp and undone after TearDown, so both resets and the test
    // see this configuration, which leaves the built-in values in force.
    ScopedEnv m_config{"KRB5_CONFIG", dataFile("krb5-factory-none.conf")};
};

// One configuration file and what the getters must return for it. The two times are in minutes,
// the other three are flags of 0 or 1.
struct FactoryCase
{
    const char* name;
    const char* config;
    uint32_t lifetime, renewTill, forwardable, proxiable, noaddresses;
};

class FactoryDefaults : public testing::TestWithParam<FactoryCase>
{
};

TEST_P(FactoryDefaults, ComeFromTheConfiguration)
{
    const FactoryCase& c = GetParam();
    ScopedEnv config("KRB5_CONFIG", dataFile(c.config));
    // This suite does not use the Defaults fixture, so it clears stored values itself; one left
    // behind would hide the configuration's.
    Tavro_reset_defaults();
    EXPECT_EQ(Tavro_get_default_lifetime(), c.lifetime);
    EXPECT_EQ(Tavro_get_default_renew_till(), c.renewTill);
    EXPECT_EQ(Tavro_get_default_forwardable(), c.forwardable);
    EXPECT_EQ(Tavro_get_default_proxiable(), c.proxiable);
    EXPECT_EQ(Tavro_get_default_noaddresses(), c.noaddresses);
}

// 600 minutes are ten hours and 10080 are seven days, the built-in values. A missing or broken
// file must give the same numbers as one that sets nothing. In the "Words" row, 510 is eight and a
// half hours and 4320 is three days.
INSTANTIATE_TEST_SUITE_P(Defaults, FactoryDefaults,
                         testing::Values(FactoryCase{"Unset", "krb5-factory-none.conf", 600, 10080, 1, 0, 1},
                                         FactoryCase{"Words", "krb5-factory-set.conf", 510, 4320, 0, 1, 0},
                                         FactoryCase{"Seconds", "krb5-factory-seconds.conf", 120, 1440, 1, 0, 1},
                                         // No file at all: MIT reads that as an empty configuration.
                                         FactoryCase{"NoFile", "no-such-krb5.conf", 600, 10080, 1, 0, 1},
                                         FactoryCase{"Unreadable", "krb5-broken.conf", 600, 10080, 1, 0, 1}),
                         [](const testing::TestParamInfo<FactoryCase>& param) {
                             // GoogleTest puts this into the test's name, so each row needs a
                             // distinct name of letters, digits or underscores.
                             return std::string(param.param.name);
                         });

// Values expected whatever the configuration says. Read as minutes, the lifetime limits run from 5
// to one day (1440), the renewal limits from ten hours (600) to thirty days (43200).
TEST_F(Defaults, FixedFactoryValues)
{
    EXPECT_EQ(Tavro_get_default_renewable(), 1u);
    EXPECT_EQ(Tavro_get_default_life_min(), 5u);
    EXPECT_EQ(Tavro_get_default_life_max(), 1440u);
    EXPECT_EQ(Tavro_get_default_renew_min(), 600u);
    EXPECT_EQ(Tavro_get_default_renew_max(), 43200u);
    EXPECT_EQ(Tavro_get_default_use_krb4(), 0u);
    EXPECT_EQ(Tavro_get_default_uppercaserealm(), 1u);
    EXPECT_EQ(Tavro_get_default_preserve_kinit_settings(), 1u);
    EXPECT_EQ(Tavro_get_default_mslsa_import(), 0u);
    EXPECT_EQ(Tavro_get_default_publicip(), 0u);
}

TEST_F(Defaults, StoredValuesWinUntilReset)
{
    // Replaces the fixture's configuration until the test ends, so the values read before storing
    // and after the reset come from the same file.
    ScopedEnv config("KRB5_CONFIG", dataFile("krb5-factory-set.conf"));
    struct Pair
    {
        uint32_t (*get)();
        int (*set)(uint32_t);
        uint32_t value;
    };
    // Each value differs from its factory value under this configuration, for example forwardable
    // 1 against 0 and lifetime 77 against 510, so a getter that ignored the store would fail. A
    // new row has to keep to that.
    const Pair pairs[] = {
        {Tavro_get_default_lifetime, Tavro_set_default_lifetime, 77},
        {Tavro_get_default_renew_till, Tavro_set_default_renew_till, 777},
        {Tavro_get_default_forwardable, Tavro_set_default_forwardable, 1},
        {Tavro_get_default_proxiable, Tavro_set_default_proxiable, 0},
        {Tavro_get_default_noaddresses, Tavro_set_default_noaddresses, 1},
        {Tavro_get_default_renewable, Tavro_set_default_renewable, 0},
        {Tavro_get_default_use_krb4, Tavro_set_default_use_krb4, 1},
        {Tavro_get_default_life_min, Tavro_set_default_life_min, 10},
        {Tavro_get_default_life_max, Tavro_set_default_life_max, 100},
        {Tavro_get_default_renew_min, Tavro_set_default_renew_min, 20},
        {Tavro_get_default_renew_max, Tavro_set_default_renew_max, 200},
        {Tavro_get_default_uppercaserealm, Tavro_set_default_uppercaserealm, 0},
        {Tavro_get_default_preserve_kinit_settings, Tavro_set_default_preserve_kinit_settings, 0},
        {Tavro_get_default_mslsa_import, Tavro_set_default_mslsa_import, 2},
        {Tavro_get_default_publicip, Tavro_set_default_publicip, 0x0a000001},
    };
    std::vector<uint32_t> factory;
    for (const Pair& pair : pairs) {
        // Read before the setter runs; the position in this vector matches the row in `pairs`,
        // which the loop after the reset uses.
        factory.push_back(pair.get());
        EXPECT_EQ(pair.set(pair.value), 0);
    }
    // A separate loop after all the writes, so that a setter which overwrote another default's
    // value shows up.
    for (const Pair& pair : pairs)
        EXPECT_EQ(pair.get(), pair.value);
    // Stored as DWORDs named after each default.
    EXPECT_EQ(tavro::RegistryStore::currentUser().dwordValue(kDefaultsKey, QStringLiteral("renew_till")), 777u);

    ASSERT_EQ(Tavro_reset_defaults(), 0);
    for (std::size_t i = 0; i < std::size(pairs); ++i)
        EXPECT_EQ(pairs[i].get(), factory[i]) << i;
    // The reset has to delete the value, not write the factory number in its place; otherwise a
    // later change of the configuration would have no effect.
    EXPECT_EQ(tavro::RegistryStore::currentUser().dwordValue(kDefaultsKey, QStringLiteral("renew_till")), std::nullopt);
}

// A variable's text laid over a stored value. `expected` is what the getter returns while the
// variable is set.
struct OverrideCase
{
    const char* variable;
    const char* value;
    uint32_t (*get)();
    int (*set)(uint32_t);
    uint32_t stored;
    uint32_t expected;
};

// Takes the reset and the neutral configuration from Defaults and adds only the parameter.
class EnvironmentOverrides : public Defaults, public testing::WithParamInterface<OverrideCase>
{
};

TEST_P(EnvironmentOverrides, WinOverTheStoreWhichStillTakesWrites)
{
    const OverrideCase& c = GetParam();
    ASSERT_EQ(c.set(c.stored), 0);
    {
        // The variable lives for this block only. With LIFETIME=90 over a stored 300 the getter
        // gives 90 inside and 300 again after it.
        ScopedEnv variable(c.variable, QLatin1String(c.value));
        EXPECT_EQ(c.get(), c.expected);
        // A write must succeed even while the variable hides its effect.
        ASSERT_EQ(c.set(c.stored), 0);
    }
    EXPECT_EQ(c.get(), c.stored);
}

// In every row but the last, the stored value differs from the expected one, so the result shows
// which source won. The flags are spelled in several ways, including "Yes" with a capital and
// "on".
INSTANTIATE_TEST_SUITE_P(
    Defaults, EnvironmentOverrides,
    testing::Values(
        OverrideCase{"LIFETIME", "90", Tavro_get_default_lifetime, Tavro_set_default_lifetime, 300, 90},
        OverrideCase{"RENEW_TILL", "2880", Tavro_get_default_renew_till, Tavro_set_default_renew_till, 600, 2880},
        OverrideCase{"FORWARDABLE", "false", Tavro_get_default_forwardable, Tavro_set_default_forwardable, 1, 0},
        OverrideCase{"FORWARDABLE", "Yes", Tavro_get_default_forwardable, Tavro_set_default_forwardable, 0, 1},
        OverrideCase{"PROXIABLE", "1", Tavro_get_default_proxiable, Tavro_set_default_proxiable, 0, 1},
        OverrideCase{"RENEWABLE", "0", Tavro_get_default_renewable, Tavro_set_default_renewable, 1, 0},
        OverrideCase{"NOADDRESSES", "on", Tavro_get_default_noaddresses, Tavro_set_default_noaddresses, 0, 1},
        OverrideCase{"USEKRB4", "true", Tavro_get_default_use_krb4, Tavro_set_default_use_krb4, 0, 1},
        // A lifetime that is no number of minutes overrides nothing.
        OverrideCase{"LIFETIME", "ten hours", Tavro_get_default_lifetime, Tavro_set_default_lifetime, 300, 300}),
    [](const testing::TestParamInfo<OverrideCase>& param) {
        // LIFETIME and FORWARDABLE occur twice, so the index keeps the names apart: LIFETIME_0 and
        // LIFETIME_8.
        return std::string(param.param.variable) + "_" + std::to_string(param.index);
    });

TEST_F(Defaults, LockOfFileLocationsComesFromTheMachine)
{
    EXPECT_EQ(Tavro_get_lock_file_locations(), 0u);
    // XDG_CONFIG_DIRS is a colon-separated list; the first directory is the one written to, so it
    // has to be writable for the test.
    const QString machine = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")).section(QLatin1Char(':'), 0, 0);
    tavro::RegistryStore administrator({machine + QStringLiteral("/Vexa")}, true);
    ASSERT_TRUE(
        administrator.setDword(QStringLiteral("Software\\Vexa\\TicketHelper"), QStringLiteral("LockFileLocations"), 1));
    // Nothing is reset between the write and this call, so the getter has to notice a change of
    // the machine's store by itself.
    EXPECT_EQ(Tavro_get_lock_file_locations(), 1u);
    // The machine store is the administrator's: the library cannot change it.
    EXPECT_EQ(Tavro_set_lock_file_locations(0), -1);
    EXPECT_EQ(Tavro_get_lock_file_locations(), 1u);
    // Removes the machine setting again, so that a later run of this test finds 0 at its start.
    QFile::remove(administrator.fileForKey(QStringLiteral("Software\\Vexa\\TicketHelper")));
}

// There is no fixture here, so the test deletes the stored TIMEHOST itself, first to reach the
// built-in name "time" and at the end to leave nothing behind.
TEST(TimeServerName, EnvironmentThenSettingThenDefault)
{
    char buffer[TAVRO_TIMEHOST_SIZE];
    tavro::RegistryStore user = tavro::RegistryStore::currentUser();
    const QString settings = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
    ASSERT_TRUE(user.deleteValue(settings, QStringLiteral("TIMEHOST")));
    ASSERT_EQ(not_an_API_TavroGetTimeServerName(buffer, "TIMEHOST"), 0);
    EXPECT_STREQ(buffer, "time");

    ASSERT_TRUE(user.setString(settings, QStringLiteral("TIMEHOST"), QStringLiteral("clock.example.test")));
    ASSERT_EQ(not_an_API_TavroGetTimeServerName(buffer, "TIMEHOST"), 0);
    EXPECT_STREQ(buffer, "clock.example.test");
    {
        // The stored name is still there, so this shows the variable winning. Its text is handed
        // over whole, port included.
        ScopedEnv environment("TIMEHOST", QStringLiteral("127.0.0.1:1123"));
        ASSERT_EQ(not_an_API_TavroGetTimeServerName(buffer, "TIMEHOST"), 0);
        EXPECT_STREQ(buffer, "127.0.0.1:1123");
    }
    // The buffer has room for TAVRO_TIMEHOST_SIZE bytes with the NUL, and no more is written.
    ASSERT_TRUE(user.setString(settings, QStringLiteral("TIMEHOST"), QString(300, QLatin1Char('h'))));
    // Eight marker bytes follow the space the function may use; a write past the end would
    // overwrite the first of them.
    char guarded[TAVRO_TIMEHOST_SIZE + 8];
    std::memset(guarded, '#', sizeof guarded);
    ASSERT_EQ(not_an_API_TavroGetTimeServerName(guarded, "TIMEHOST"), 0);
    // The 300 characters are cut to TAVRO_TIMEHOST_SIZE - 1, leaving the last byte for the NUL.
    // Without that NUL the string would run on into the markers and the comparison would fail.
    EXPECT_EQ(std::string(guarded), std::string(TAVRO_TIMEHOST_SIZE - 1, 'h'));
    EXPECT_EQ(guarded[TAVRO_TIMEHOST_SIZE], '#');
    user.deleteValue(settings, QStringLiteral("TIMEHOST"));
}

} // namespace
