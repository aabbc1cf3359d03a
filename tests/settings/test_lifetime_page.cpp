// SPDX-License-Identifier: GPL-2.0-or-later
// The ticket lifetime page over the real helper library, whose stored defaults live in the test's own
// configuration folder.
#include "platform/CTavroPropertySheet.h"
#include "platform/RegistryStore.h"
#include "settings/CKrbMiscConfigOpt.h"
#include "tests/support/SheetTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <array>

using namespace tavro;
using namespace tavro::test;

namespace {

// The tests put known lifetimes into the library, open a CKrbMiscConfigOpt page, type into its
// fields and apply. They then compare what the library now returns, which messages m_boxes
// recorded and what the fields still show. SetUp() stores kOpening before each test and TearDown()
// resets the library, because the stored defaults outlast the page. openPage() gives a created
// page that is not shown, while Sheet is for tests that depend on showing the page, turning away
// from it or pressing OK. The long constants are the exact texts expected in the message boxes.
const QString kNotice = QStringLiteral("A lifetime setting of 0 is special in that it means that the application is "
                                       "free to pick whatever default it deems appropriate");
const QString kLifetimeRangeReversed =
    QStringLiteral("The Minimum Ticket Lifetime must be less than the Maximum Ticket Lifetime.");
const QString kLifetimeOutsideRange = QStringLiteral("The default Ticket Lifetime must fall within the range "
                                                     "specified by the Minimum and Maximum Ticket Lifetime fields");
const QString kRenewRangeReversed =
    QStringLiteral("The Minimum Ticket Renewable Lifetime must be less than the Maximum Ticket Renewable Lifetime.");
const QString kRenewMinimumBelowLifeMinimum =
    QStringLiteral("The Minimum Renewable Ticket Lifetime must not be smaller than the Minimum Ticket Lifetime.");
const QString kRenewOutsideRange =
    QStringLiteral("The default Renewable Ticket Lifetime must fall within the range specified by the Minimum and "
                   "Maximum Renewable Ticket Lifetime fields");
const QString kEnvironmentLifetime =
    QStringLiteral("The ticket lifetime is being controlled by the environment variable LIFETIME instead of the "
                   "registry. Tavro cannot modify the environment. Use the System control panel instead.");

/// The six lifetimes in the page's order: default, default renewable, minimum, maximum, renewable minimum and
/// renewable maximum, in minutes.
using Lifetimes = std::array<uint32_t, CKrbMiscConfigOpt::kLifetimeCount>;

// 10 hours, 7 days, 5 minutes, 1 day, 10 hours and 30 days. They satisfy the page's rules (5 <=
// 600 <= 1440 and 600 <= 10080 <= 43200, with the renewable minimum above the plain one), so a
// test that changes one value knows which rule it breaks.
const Lifetimes kOpening = {600, 10080, 5, 1440, 600, 43200};

// Same order as Lifetimes, as one index is used for both. With a part from kParts and "Edit" these
// make up the object names of the fields.
const std::array<const char*, CKrbMiscConfigOpt::kLifetimeCount> kTriples = {
    "defaultLifetime", "defaultRenewTill", "minimumLifetime", "maximumLifetime", "minimumRenewTill", "maximumRenewTill",
};
const std::array<const char*, 3> kParts = {"Days", "Hours", "Minutes"};

// Asks the library afresh, so the result is what it answers now, not what the page believes. The
// calls have to stay in the order of Lifetimes.
Lifetimes libraryLifetimes()
{
    return {pTavro_get_default_lifetime(), pTavro_get_default_renew_till(), pTavro_get_default_life_min(),
            pTavro_get_default_life_max(), pTavro_get_default_renew_min(),  pTavro_get_default_renew_max()};
}

// A setter returns 0 on success. The assertions record a failure but leave just this function; the
// calling test goes on.
void storeLifetimes(const Lifetimes& lifetimes)
{
    ASSERT_EQ(pTavro_set_default_lifetime(lifetimes[0]), 0);
    ASSERT_EQ(pTavro_set_default_renew_till(lifetimes[1]), 0);
    ASSERT_EQ(pTavro_set_default_life_min(lifetimes[2]), 0);
    ASSERT_EQ(pTavro_set_default_life_max(lifetimes[3]), 0);
    ASSERT_EQ(pTavro_set_default_renew_min(lifetimes[4]), 0);
    ASSERT_EQ(pTavro_set_default_renew_max(lifetimes[5]), 0);
}

// Part 0 is days, 1 hours and 2 minutes: lifetime 0 with part 2 finds
// "defaultLifetimeMinutesEdit".
QLineEdit* field(QWidget* page, int lifetime, int part)
{
    const QByteArray name = QByteArray(kTriples[lifetime]) + kParts[part] + "Edit";
    return child<QLineEdit>(page, name.constData());
}

QStringList triple(QWidget* page, int lifetime)
{
    return {field(page, lifetime, 0)->text(), field(page, lifetime, 1)->text(), field(page, lifetime, 2)->text()};
}

// Setting texts moves no focus, so the page does not normalise them and they stay as typed until
// loseFocus() is called.
void typeTriple(QWidget* page, int lifetime, const QStringList& texts)
{
    for (int part = 0; part < 3; ++part)
        field(page, lifetime, part)->setText(texts[part]);
}

/// Puts every lifetime into its minutes field alone, days and hours empty.
void typeMinutes(QWidget* page, const Lifetimes& lifetimes)
{
    // 1441 is entered as empty, empty, "1441", which the page has to read as the same number of
    // minutes as 1 day, 0 hours and 1 minute.
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime)
        typeTriple(page, lifetime, {QString(), QString(), QString::number(lifetimes[lifetime])});
}

// Sends the event straight to the widget, so the tests do not depend on a window that really has
// the keyboard focus.
void loseFocus(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &event);
}

class LifetimePageTest : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // The reset comes first, so that the values stored next are not mixed with leftovers of an
        // earlier run.
        ASSERT_EQ(pTavro_reset_defaults(), 0);
        storeLifetimes(kOpening);
        // Kerberos 4 starts off and keeping the kinit settings starts on; the tests of the two
        // switches count on these opposite positions.
        ASSERT_EQ(pTavro_set_default_use_krb4(0), 0);
        ASSERT_EQ(pTavro_set_default_preserve_kinit_settings(1), 0);
    }

    void TearDown() override
    {
        // Done before the base class takes down its part, while the library is still set up as the
        // test used it.
        pTavro_reset_defaults();
        SheetTest::TearDown();
    }

    // Creates the page without a sheet and without showing it, so the notice that comes with the
    // first showing stays away. The caller owns the page.
    static std::unique_ptr<CKrbMiscConfigOpt> openPage()
    {
        auto page = std::make_unique<CKrbMiscConfigOpt>();
        page->create();
        return page;
    }

    /// A sheet with the page and a second, empty page to turn to.
    struct Sheet
    {
        // Returns once the page is visible, so a test can type or turn pages straight away.
        Sheet()
        {
            sheet.addPage(page);
            sheet.addPage(other);
            sheet.show();
            waitUntil([this] { return page->isVisible(); });
        }
        // The members are initialised before the constructor's body runs, so both pages exist when
        // they are added.
        CTavroPropertySheet sheet{QStringLiteral("Kerberos Properties")};
        CKrbMiscConfigOpt* page = new CKrbMiscConfigOpt;
        CTavroPropertyPage* other = new CTavroPropertyPage(QStringLiteral("Other"));
    };
};

TEST_F(LifetimePageTest, TheFieldsCarryTheirControlIdsAndTakeDigitsOnly)
{
    // Rows follow kTriples and columns follow kParts. The numbers have no regular step, so each is
    // written out.
    const std::array<std::array<int, 3>, CKrbMiscConfigOpt::kLifetimeCount> ids = {{
        {1167, 1170, 1201},
        {1169, 1171, 1202},
        {1166, 1168, 1190},
        {1191, 1192, 1193},
        {1195, 1196, 1197},
        {1198, 1199, 1200},
    }};
    auto page = openPage();
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime) {
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(field(page.get(), lifetime, part)->property("controlId").toInt(), ids[lifetime][part])
                << kTriples[lifetime] << kParts[part];
    }
    EXPECT_EQ(child<QCheckBox>(page.get(), "useKrb4CheckBox")->property("controlId").toInt(), 1172);
    EXPECT_EQ(child<QCheckBox>(page.get(), "preserveKinitSettingsCheckBox")->property("controlId").toInt(), 1173);

    QLineEdit* days = field(page.get(), CKrbMiscConfigOpt::DefaultLifetime, 0);
    days->clear();
    // Real key presses, unlike setText(), pass through the field's input filter: of "1a -2" the
    // letter, the space and the minus are dropped and "12" remains.
    QTest::keyClicks(days, QStringLiteral("1a -2"));
    EXPECT_EQ(days->text(), QStringLiteral("12"));
}

TEST_F(LifetimePageTest, MinutesAndTheirTriples)
{
    struct Case
    {
        QStringList texts;
        uint32_t minutes;
    };
    // 1 day, 2 hours and 3 minutes are 1440 + 120 + 3 = 1563. "2x" counts by its leading digit as
    // 2 days, 2880 minutes, while "x9" and empty count as 0. Parts may exceed their usual range:
    // 30 hours and 90 minutes are 1800 + 90 = 1890. After the wrap, 4294968480 - 4294967296 leaves
    // 1184.
    const Case cases[] = {
        {{QString(), QString(), QString()}, 0},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, 1563},
        {{QStringLiteral("2x"), QStringLiteral(""), QStringLiteral("x9")}, 2880},
        {{QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("90")}, 1890},
        // Unsigned 32-bit arithmetic: 2982617 days are 4294968480 minutes, which wraps.
        {{QStringLiteral("2982617"), QStringLiteral("0"), QStringLiteral("0")}, 1184},
        {{QStringLiteral("2982616"), QStringLiteral("4"), QStringLiteral("15")}, UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(CKrbMiscConfigOpt::minutesFromTexts(c.texts[0], c.texts[1], c.texts[2]), c.minutes);
    }

    // The way back, at the largest value: 2982616 days are 4294967040 minutes, and 4 hours and 15
    // minutes add the last 255.
    const LifetimeFieldTexts largest = CKrbMiscConfigOpt::textsFromMinutes(UINT32_MAX);
    EXPECT_EQ(QStringList({largest.days, largest.hours, largest.minutes}),
              QStringList({QStringLiteral("2982616"), QStringLiteral("4"), QStringLiteral("15")}));
}

TEST_F(LifetimePageTest, OpensWithTheLibrarysValuesAsDaysHoursAndMinutes)
{
    // 1505 is 1440 + 60 + 5, so 1 day, 1 hour and 5 minutes; 59 and 60 lie on the two sides of a
    // full hour. The set breaks the page's range rules, which shows that opening does not check
    // them.
    storeLifetimes({1505, 2 * 1440 + 3 * 60 + 4, 0, UINT32_MAX, 59, 60});
    ASSERT_EQ(pTavro_set_default_use_krb4(1), 0);
    ASSERT_EQ(pTavro_set_default_preserve_kinit_settings(0), 0);
    // Without the Kerberos 4 library the page would show its switch off and locked, and the checks
    // of that switch below would fail for another reason.
    ASSERT_NE(hKrb4Lib, nullptr);

    auto page = openPage();
    const QStringList expected[] = {
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("5")},
        {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
        {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("2982616"), QStringLiteral("4"), QStringLiteral("15")},
        {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("59")},
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")},
    };
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime) {
        EXPECT_EQ(triple(page.get(), lifetime), expected[lifetime]) << kTriples[lifetime];
        // The page keeps the library's number next to the texts in lifetimeFieldTexts, which lies
        // outside the page object and is therefore shared by pages.
        EXPECT_EQ(lifetimeFieldTexts[lifetime].stored, libraryLifetimes()[lifetime]) << kTriples[lifetime];
        for (int part = 0; part < 3; ++part)
            EXPECT_TRUE(field(page.get(), lifetime, part)->isEnabled());
    }
    EXPECT_TRUE(child<QCheckBox>(page.get(), "useKrb4CheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(page.get(), "useKrb4CheckBox")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(page.get(), "preserveKinitSettingsCheckBox")->isChecked());
    EXPECT_TRUE(m_boxes.texts().isEmpty());

    // A new page starts from nothing: the kept texts are the library's again only once it is created.
    CKrbMiscConfigOpt another;
    EXPECT_EQ(lifetimeFieldTexts[CKrbMiscConfigOpt::DefaultLifetime].stored, 0u);
    EXPECT_EQ(lifetimeFieldTexts[CKrbMiscConfigOpt::DefaultLifetime].days, QString());
}

TEST_F(LifetimePageTest, ATripleIsNormalisedWhenOneOfItsFieldsLosesTheFocus)
{
    struct Case
    {
        QStringList typed;
        QStringList normalised;
    };
    // The total is kept and the parts are carried upwards: 2 days and 25 hours become 3 days and 1
    // hour, and 30 hours and 90 minutes are 1890 minutes, so 1 day, 7 hours and 30 minutes. An
    // empty triple turns into zeros.
    const Case cases[] = {
        {{QStringLiteral("2"), QStringLiteral("25"), QStringLiteral("0")},
         {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")}},
        {{QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("90")},
         {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("30")}},
        {{QString(), QString(), QString()}, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}},
        {{QString(), QString(), QStringLiteral("1441")},
         {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}},
    };
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime) {
        for (int part = 0; part < 3; ++part) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(kTriples[lifetime]) + kParts[part] + " " +
                             c.typed.join(QLatin1Char(',')).toStdString());
                // A new page for each case, because the modified mark set by the case before would
                // make the check for an unmodified page fail.
                auto page = openPage();
                typeTriple(page.get(), lifetime, c.typed);
                // Setting the texts alone must not mark the page; the loss of focus that follows
                // does, whichever of the three fields it happens in.
                ASSERT_FALSE(page->isModified());
                loseFocus(field(page.get(), lifetime, part));
                EXPECT_EQ(triple(page.get(), lifetime), c.normalised);
                EXPECT_TRUE(page->isModified());
                // The other triples are left as they were.
                const int other = (lifetime + 1) % CKrbMiscConfigOpt::kLifetimeCount;
                const LifetimeFieldTexts opening = CKrbMiscConfigOpt::textsFromMinutes(kOpening[other]);
                EXPECT_EQ(triple(page.get(), other), QStringList({opening.days, opening.hours, opening.minutes}));
            }
        }
    }
}

TEST_F(LifetimePageTest, ApplyRefusesLifetimesThatDoNotFit)
{
    struct Case
    {
        const char* name;
        Lifetimes fields; // default, renewable, minimum, maximum, renewable minimum, renewable maximum
        QString message;
    };
    // The values just outside a range are one minute off: 4 against 5, 1441 against 1440, 599
    // against 600. The two reversed ranges also put the default outside (30 is below 60, 10080 is
    // above 700), so their expected message shows that the order of the bounds is checked first.
    const Case cases[] = {
        {"minimum above maximum", {30, 10080, 60, 30, 600, 43200}, kLifetimeRangeReversed},
        {"lifetime below minimum", {4, 10080, 5, 1440, 600, 43200}, kLifetimeOutsideRange},
        {"lifetime above maximum", {1441, 10080, 5, 1440, 600, 43200}, kLifetimeOutsideRange},
        {"renewable minimum above maximum", {600, 10080, 5, 1440, 800, 700}, kRenewRangeReversed},
        {"renewable lifetime below minimum", {600, 599, 5, 1440, 600, 43200}, kRenewOutsideRange},
        {"renewable lifetime above maximum", {600, 43201, 5, 1440, 600, 43200}, kRenewOutsideRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives as long as the test, so messages of the previous case have to go
        // before this one's are counted.
        m_boxes.clear();
        auto page = openPage();
        typeMinutes(page.get(), c.fields);
        EXPECT_FALSE(page->onApply());
        // Exactly one message: checking ends with the first rule that is broken.
        ASSERT_EQ(m_boxes.texts(), QStringList({c.message}));
        ASSERT_FALSE(m_boxes.shown().isEmpty());
        EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro"));
        // A refused Apply stores none of the six values, not even those that are in order.
        EXPECT_EQ(libraryLifetimes(), kOpening);
        // The page keeps what the user typed.
        EXPECT_EQ(field(page.get(), CKrbMiscConfigOpt::DefaultLifetime, 2)->text(), QString::number(c.fields[0]));
    }
}

TEST_F(LifetimePageTest, EqualBoundsAreAccepted)
{
    auto page = openPage();
    // Minimum, default and maximum coincide in both ranges. Although the messages say "less than",
    // only a minimum greater than its maximum is refused, and a default may lie on either bound.
    const Lifetimes equal = {60, 120, 60, 60, 120, 120};
    typeMinutes(page.get(), equal);
    EXPECT_TRUE(page->onApply());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_EQ(libraryLifetimes(), equal);
}

TEST_F(LifetimePageTest, ARenewableMinimumBelowTheLifetimeMinimumIsOnlyAWarning)
{
    auto page = openPage();
    // The renewable minimum of 10 is below the plain minimum of 60, but both ranges hold: 60 <=
    // 120 <= 600 and 10 <= 100 <= 1000. So the warning is the one message and the values are
    // stored all the same.
    const Lifetimes lifetimes = {120, 100, 60, 600, 10, 1000};
    typeMinutes(page.get(), lifetimes);
    EXPECT_TRUE(page->onApply());
    ASSERT_EQ(m_boxes.texts(), QStringList({kRenewMinimumBelowLifeMinimum}));
    EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro"));
    EXPECT_EQ(libraryLifetimes(), lifetimes);
    // After a successful Apply the page's own record has to follow the library.
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime)
        EXPECT_EQ(lifetimeFieldTexts[lifetime].stored, lifetimes[lifetime]);
}

TEST_F(LifetimePageTest, AZeroLifetimeWithAZeroMinimumIsStoredWithTheNotice)
{
    auto page = openPage();
    // The minimum has to be cleared as well: with the opening minimum of 5, a default of 0 would
    // be outside the range and refused.
    typeTriple(page.get(), CKrbMiscConfigOpt::DefaultLifetime, {QString(), QString(), QString()});
    typeTriple(page.get(), CKrbMiscConfigOpt::MinimumLifetime, {QString(), QString(), QString()});
    EXPECT_TRUE(page->onApply());
    ASSERT_EQ(m_boxes.texts(), QStringList({kNotice}));
    EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro"));
    EXPECT_EQ(libraryLifetimes(), Lifetimes({0, 10080, 0, 1440, 600, 43200}));
}

TEST_F(LifetimePageTest, ApplyWithoutChangesStoresNothing)
{
    auto page = openPage();
    // Changed behind the page's back: an Apply that stored would put the page's values back.
    ASSERT_EQ(pTavro_set_default_life_min(7), 0);
    ASSERT_EQ(pTavro_set_default_preserve_kinit_settings(0), 0);
    // Whether there is something to store depends on changes made in the page, not on a comparison
    // with what the library holds by now.
    EXPECT_TRUE(page->onApply());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_EQ(pTavro_get_default_life_min(), 7u);
    EXPECT_EQ(pTavro_get_default_preserve_kinit_settings(), 0u);
}

TEST_F(LifetimePageTest, ApplyStoresTheSwitchesThatChanged)
{
    ASSERT_NE(hKrb4Lib, nullptr);
    auto page = openPage();
    // click() acts like the user, switching the box and sending its signals. From SetUp()'s values
    // this turns Kerberos 4 on and the kinit settings off.
    child<QCheckBox>(page.get(), "useKrb4CheckBox")->click();
    child<QCheckBox>(page.get(), "preserveKinitSettingsCheckBox")->click();
    EXPECT_TRUE(page->isModified());
    EXPECT_TRUE(page->onApply());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_EQ(pTavro_get_default_use_krb4(), 1u);
    EXPECT_EQ(pTavro_get_default_preserve_kinit_settings(), 0u);
    EXPECT_EQ(libraryLifetimes(), kOpening);
}

TEST_F(LifetimePageTest, WithoutKerberos4ItsSwitchIsOffAndLeftAlone)
{
    // Stored as 1 while the box will show unchecked, so a page that wrote the box's state back
    // would be caught by the last check.
    ASSERT_EQ(pTavro_set_default_use_krb4(1), 0);
    onlyKerberos5();
    auto page = openPage();
    auto* useKrb4 = child<QCheckBox>(page.get(), "useKrb4CheckBox");
    EXPECT_FALSE(useKrb4->isChecked());
    EXPECT_FALSE(useKrb4->isEnabled());

    // A real change is needed here, since an Apply without one stores nothing and would leave the
    // switch alone in any case.
    typeTriple(page.get(), CKrbMiscConfigOpt::MinimumLifetime, {QString(), QString(), QStringLiteral("10")});
    EXPECT_TRUE(page->onApply());
    EXPECT_EQ(pTavro_get_default_life_min(), 10u);
    EXPECT_EQ(pTavro_get_default_use_krb4(), 1u);
}

TEST_F(LifetimePageTest, WithoutKerberos5TheRenewableLifetimesAreLockedAndNotChecked)
{
    // Out of order on purpose: with Kerberos 5 every one of these would be refused.
    const Lifetimes stored = {600, 5, 5, 1440, 600, 300};
    storeLifetimes(stored);
    onlyKerberos4();
    auto page = openPage();
    for (int lifetime = 0; lifetime < CKrbMiscConfigOpt::kLifetimeCount; ++lifetime) {
        const bool renewable = lifetime == CKrbMiscConfigOpt::DefaultRenewTill ||
                               lifetime == CKrbMiscConfigOpt::MinimumRenewTill ||
                               lifetime == CKrbMiscConfigOpt::MaximumRenewTill;
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(field(page.get(), lifetime, part)->isEnabled(), !renewable) << kTriples[lifetime] << kParts[part];
    }

    // 700 lies between 5 and 1440, so the plain range is met and only the renewable values could
    // cause a refusal.
    typeTriple(page.get(), CKrbMiscConfigOpt::DefaultLifetime, {QString(), QString(), QStringLiteral("700")});
    EXPECT_TRUE(page->onApply());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_EQ(libraryLifetimes(), Lifetimes({700, 5, 5, 1440, 600, 300}));
}

TEST_F(LifetimePageTest, WithLifetimeInTheEnvironmentOnlyTheRangesAreStored)
{
    {
        // Set before the sheet is made, so the page is opened with the variable in force. The
        // block ends its life before the library is asked again below, as otherwise the answer
        // would be the environment's 90 and not the stored value.
        ScopedEnv lifetimeFromEnvironment("LIFETIME", QStringLiteral("90"));
        Sheet sheet;
        // The library answers with the environment's lifetime.
        EXPECT_EQ(triple(sheet.page, CKrbMiscConfigOpt::DefaultLifetime),
                  QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("30")}));
        typeTriple(sheet.page, CKrbMiscConfigOpt::DefaultLifetime, {QString(), QString(), QStringLiteral("100")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::DefaultRenewTill, {QString(), QString(), QStringLiteral("1000")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::MinimumLifetime, {QString(), QString(), QStringLiteral("10")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::MaximumLifetime, {QString(), QString(), QStringLiteral("2000")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::MinimumRenewTill, {QString(), QString(), QStringLiteral("20")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::MaximumRenewTill, {QString(), QString(), QStringLiteral("3000")});
        child<QCheckBox>(sheet.page, "preserveKinitSettingsCheckBox")->click();

        // OK applies the page first. The typed default of 100 cannot take effect, so the page
        // refuses, and the sheet stays open on it with the text kept.
        sheet.sheet.okButton()->click();
        ASSERT_EQ(m_boxes.texts(), QStringList({kEnvironmentLifetime}));
        EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro"));
        EXPECT_TRUE(sheet.sheet.isVisible());
        EXPECT_EQ(sheet.sheet.activePage(), sheet.page);
        EXPECT_EQ(field(sheet.page, CKrbMiscConfigOpt::DefaultLifetime, 2)->text(), QStringLiteral("100"));
    }
    // The default lifetime is still SetUp()'s 600, while the other five typed values were stored
    // despite the refusal.
    EXPECT_EQ(libraryLifetimes(), Lifetimes({600, 1000, 10, 2000, 20, 3000}));
    // The click on the switch was not stored: the value is still the 1 from SetUp().
    EXPECT_EQ(pTavro_get_default_preserve_kinit_settings(), 1u);
}

TEST_F(LifetimePageTest, AZeroLifetimeIsExplainedOnceWhenThePageIsFirstShown)
{
    ASSERT_EQ(pTavro_set_default_lifetime(0), 0);
    Sheet sheet;
    // The notice belongs to showing the page and may come after the sheet is already visible, so
    // the test waits for it.
    waitUntil([this] { return !m_boxes.texts().isEmpty(); });
    ASSERT_EQ(m_boxes.texts(), QStringList({kNotice}));
    EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Tavro"));

    sheet.sheet.setActivePage(sheet.other);
    sheet.sheet.setActivePage(sheet.page);
    ASSERT_TRUE(sheet.page->isVisible());
    // Gives a second notice that might be queued the chance to appear before the messages are
    // counted again.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_boxes.texts(), QStringList({kNotice}));
}

TEST_F(LifetimePageTest, TurningBackToThePageShowsTheLibrarysDefaultLifetime)
{
    // The round with Kerberos 5 has to come first, because onlyKerberos4() is not undone within
    // the test.
    for (const bool kerberos5 : {true, false}) {
        SCOPED_TRACE(kerberos5 ? "with Kerberos 5" : "without Kerberos 5");
        if (!kerberos5)
            onlyKerberos4();
        // The round before leaves 777 in the library, so the starting value is set again.
        ASSERT_EQ(pTavro_set_default_lifetime(600), 0);
        Sheet sheet;
        typeTriple(sheet.page, CKrbMiscConfigOpt::DefaultLifetime,
                   {QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")});
        typeTriple(sheet.page, CKrbMiscConfigOpt::MinimumLifetime,
                   {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("30")});
        // Changed after the page has read it and after the user has typed, so three values can be
        // told apart: 600 from opening, 2 days as typed and 777 from the library.
        ASSERT_EQ(pTavro_set_default_lifetime(777), 0);

        sheet.sheet.setActivePage(sheet.other);
        sheet.sheet.setActivePage(sheet.page);
        ASSERT_TRUE(sheet.page->isVisible());
        // 777 minutes are 12 hours and 57 minutes. With Kerberos 5 the page reads the default
        // lifetime again and the typed text is lost; without it the typed 2 days stay. The typed
        // minimum is kept in both rounds.
        const QStringList lifetime =
            kerberos5 ? QStringList({QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("57")})
                      : QStringList({QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")});
        EXPECT_EQ(triple(sheet.page, CKrbMiscConfigOpt::DefaultLifetime), lifetime);
        EXPECT_EQ(triple(sheet.page, CKrbMiscConfigOpt::MinimumLifetime),
                  QStringList({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("30")}));
    }
}

TEST_F(LifetimePageTest, AFailedStoreIsReportedAndKeepsThePageOpen)
{
    // Opened while the store can still be read, so the page holds the regular values and it is the
    // writing that fails.
    auto page = openPage();
    // A directory where the helper keeps its defaults: the store cannot be written.
    const QString storeFile =
        RegistryStore::currentUser().fileForKey(QStringLiteral("Software\\Vexa\\TicketHelper\\Defaults"));
    ASSERT_FALSE(storeFile.isEmpty());
    // The file has to go first, since a folder cannot be made under the name of an existing file.
    QFile::remove(storeFile);
    ASSERT_TRUE(QDir().mkpath(storeFile));
    // Clears the way in its destructor, so it also runs when an assertion leaves the test early.
    // Otherwise the folder would still block the store when TearDown() resets the defaults.
    struct Restore
    {
        QString path;
        ~Restore() { QDir(path).removeRecursively(); }
    } restore{storeFile};

    typeTriple(page.get(), CKrbMiscConfigOpt::MinimumLifetime, {QString(), QString(), QStringLiteral("10")});
    EXPECT_FALSE(page->onApply());
    ASSERT_EQ(m_boxes.texts(), QStringList({QStringLiteral("OnApply::Can't store the ticket defaults")}));
    EXPECT_EQ(m_boxes.shown().first().caption, QStringLiteral("Error"));
    EXPECT_EQ(field(page.get(), CKrbMiscConfigOpt::MinimumLifetime, 2)->text(), QStringLiteral("10"));
    // The record stays at the opening 5 while the field shows 10, so the page does not take the
    // failed value for a stored one.
    EXPECT_EQ(lifetimeFieldTexts[CKrbMiscConfigOpt::MinimumLifetime].stored, kOpening[2]);
}

} // namespace
