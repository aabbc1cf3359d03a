// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up binding against small stand-in libraries: which messages appear and which protocols stay on.
#include "app/LibraryBinding.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Runs the binding code against fake shared objects, a path that does not exist and the real
// Kerberos 5 library. The parameterised suite sends combinations of files through
// BindStartupLibraries and compares the result, the message boxes, the library handles and the
// slots of the function tables. The later tests call BindLibraryFunctions directly, to pin down
// what a failure does to slots, handle and index. Handles and slots are global, so what a test
// binds it must also release before the next one looks at them.
const QString kFakes = QStringLiteral(TAVRO_FAKES_DIR);

// Turns "fake_krb4" into TAVRO_FAKES_DIR/libfake_krb4.so.
QString fake(const char* name)
{
    return kFakes + QStringLiteral("/lib") + QLatin1String(name) + QStringLiteral(".so");
}

const QString kMissing = QStringLiteral("/nonexistent/libmissing.so");
const QString kRealKrb5 = QStringLiteral("libkrb5.so.3");

// A table ends at the entry whose slot address is null; the function pointer is one dereference
// further. This is not the opposite of allBound: a half-bound table fails both, which is why the
// suite asks both questions.
bool allNull(FuncTable table)
{
    for (const FuncBinding* entry = table; entry->slot; ++entry) {
        if (*entry->slot)
            return false;
    }
    return true;
}

bool allBound(FuncTable table)
{
    for (const FuncBinding* entry = table; entry->slot; ++entry) {
        if (!*entry->slot)
            return false;
    }
    return true;
}

// Counts the entries before the terminator, so the last real entry has index size - 1.
int tableSize(FuncTable table)
{
    int size = 0;
    while (table[size].slot)
        ++size;
    return size;
}

struct BindingCase
{
    const char* what;
    // In the order helper, Kerberos 4, Kerberos 5, profile, as the cases below fill it.
    LibraryFiles files;
    int result;
    QStringList messages;
    // This and krb5 are compared only when the result is not 0.
    bool krb4;
    bool krb5;
};

class StartupBinding : public testing::TestWithParam<BindingCase>
{
protected:
    // Runs after failed starts as well, so no handle or slot reaches the next case.
    void TearDown() override { FreeStartupLibraries(); }
    // A member, so it exists before the test body calls BindStartupLibraries and catches the boxes
    // from there.
    tavro::RecordingMessageBoxes m_boxes;
};

TEST_P(StartupBinding, MessagesAndAvailability)
{
    const BindingCase& c = GetParam();
    EXPECT_EQ(BindStartupLibraries(c.files, QString(), nullptr), c.result);
    EXPECT_EQ(m_boxes.texts(), c.messages);
    for (const tavro::MessageRequest& box : m_boxes.shown())
        EXPECT_EQ(box.caption, QStringLiteral("Error"));
    // Without the helper start-up has failed, and the state of the other libraries is not
    // compared.
    if (c.result == 0)
        return;
    EXPECT_EQ(hTavroLib != nullptr, true);
    EXPECT_EQ(hKrb4Lib != nullptr, c.krb4);
    EXPECT_EQ(hKrb5Lib != nullptr, c.krb5);
    EXPECT_TRUE(allBound(tavroFunctions));
    EXPECT_EQ(allBound(krb4Functions), c.krb4);
    // Together with the line before, this demands all or nothing: one missing function must empty
    // the slots that were already filled.
    EXPECT_EQ(allNull(krb4Functions), !c.krb4);
    EXPECT_EQ(allBound(krb5Functions), c.krb5);
    EXPECT_EQ(allNull(krb5Functions), !c.krb5);
    // The profile table shares the fate of Kerberos 5: when it cannot be bound, the Kerberos 5
    // table must be emptied too, although its own library loaded.
    EXPECT_EQ(allBound(profileFunctions), c.krb5);
    EXPECT_NE(hPsapiLib, nullptr);
    EXPECT_EQ(hToolhelpLib, nullptr);
    EXPECT_EQ(hSecur32Lib, nullptr);
}

const QString kKrb4Message = QStringLiteral(
    "Unexpected error while loading libfake_krb4_no_tf_realm.so.\nKerberos 4 functionality will be disabled.\n");
// The message names the file that failed, without its directory. Here that is the profile file,
// although the protocol switched off is Kerberos 5.
const QString kProfileMessage = QStringLiteral(
    "Unexpected error while loading libfake_krb5_without_profile.so.\nKerberos 5 functionality will be disabled.\n");
const QString kMissingProfileMessage =
    QStringLiteral("Unexpected error while loading libmissing.so.\nKerberos 5 functionality will be disabled.\n");

// A missing Kerberos 4 or Kerberos 5 file is silent, since a machine may lack either. A message
// appears when a library is there but lacks a function, or when Kerberos 5 loaded and its profile
// part did not. Only trouble with the helper makes the result 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupBinding,
    testing::Values(BindingCase{"helper only", {fake("fake_tavro"), kMissing, kMissing, kMissing}, 1, {}, false, false},
                    BindingCase{
                        "everything", {fake("fake_tavro"), fake("fake_krb4"), kRealKrb5, kRealKrb5}, 1, {}, true, true},
                    BindingCase{"no helper",
                                {kMissing, fake("fake_krb4"), kRealKrb5, kRealKrb5},
                                0,
                                {QStringLiteral("Couldn't load the Tavro DLL or one of its dependents.")},
                                false,
                                false},
                    BindingCase{"helper lacks a function",
                                {fake("fake_tavro_incomplete"), fake("fake_krb4"), kRealKrb5, kRealKrb5},
                                0,
                                {QStringLiteral("Functions within the Tavro DLL didn't load properly!")},
                                false,
                                false},
                    BindingCase{"Kerberos 4 lacks krb_get_tf_realm",
                                {fake("fake_tavro"), fake("fake_krb4_no_tf_realm"), kRealKrb5, kRealKrb5},
                                1,
                                {kKrb4Message},
                                false,
                                true},
                    BindingCase{"profile library missing",
                                {fake("fake_tavro"), kMissing, kRealKrb5, kMissing},
                                1,
                                {kMissingProfileMessage},
                                false,
                                false},
                    BindingCase{"profile functions missing",
                                {fake("fake_tavro"), kMissing, kRealKrb5, fake("fake_krb5_without_profile")},
                                1,
                                {kProfileMessage},
                                false,
                                false},
                    BindingCase{"Kerberos 5 missing: the profile table is not looked at",
                                {fake("fake_tavro"), fake("fake_krb4"), kMissing, fake("fake_krb5_without_profile")},
                                1,
                                {},
                                true,
                                false}),
    [](const testing::TestParamInfo<BindingCase>& info) {
        std::string name = info.param.what;
        // GoogleTest takes only letters, digits and underscores in these names, so "helper only"
        // becomes "helper_only". Two descriptions must not become equal this way. The cast is
        // needed because isalnum is undefined for negative char values.
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(StartupBindingLogonSession, LogonSessionSupportFollowsTheSetting)
{
    tavro::RecordingMessageBoxes boxes;
    const LibraryFiles files{fake("fake_tavro"), kMissing, kMissing, kMissing};
    ASSERT_EQ(BindStartupLibraries(files, QStringLiteral("KEYRING:persistent:1000"), nullptr), 1);
    EXPECT_NE(hSecur32Lib, nullptr);
    FreeStartupLibraries();
    // Binding again in the same process without the setting shows that the support does not linger
    // from the first round.
    ASSERT_EQ(BindStartupLibraries(files, QString(), nullptr), 1);
    EXPECT_EQ(hSecur32Lib, nullptr);
    FreeStartupLibraries();
    EXPECT_EQ(hTavroLib, nullptr);
    EXPECT_TRUE(allNull(tavroFunctions));
}

TEST(BindLibraryFunctions, FirstEntryMissingLeavesTheWholeTableNull)
{
    // Handle and index start with values that a failure must overwrite; starting from null and -1,
    // the checks below would pass even if nothing were written.
    void* handle = reinterpret_cast<void*>(1);
    int index = 7;
    const QByteArray file = fake("fake_krb4_no_first").toLocal8Bit();
    EXPECT_EQ(BindLibraryFunctions(file.constData(), krb4Functions, &handle, &index, 1, 0, 0), 0);
    EXPECT_TRUE(allNull(krb4Functions));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(index, -1);
}

// The sixth argument, 1 here and 0 in the test above, is what lets binding go on past a gap. The
// result is still 0, so that alone does not mean that nothing was bound.
TEST(BindLibraryFunctions, ContinuingPastAMissingEntryKeepsTheRestAndTheModule)
{
    void* handle = nullptr;
    int index = -1;
    const QByteArray file = fake("fake_krb4_no_tf_realm").toLocal8Bit();
    EXPECT_EQ(BindLibraryFunctions(file.constData(), krb4Functions, &handle, &index, 1, 1, 0), 0);
    EXPECT_NE(handle, nullptr);
    // krb_get_tf_realm is the last entry, so the last one bound is the one before it.
    EXPECT_EQ(index, tableSize(krb4Functions) - 2);
    EXPECT_NE(pkrb_get_lrealm, nullptr);
    EXPECT_EQ(pkrb_get_tf_realm, nullptr);
    // The module stayed loaded in spite of the result 0, so the caller has to release it.
    UnbindLibraryFunctions(krb4Functions, handle);
    EXPECT_TRUE(allNull(krb4Functions));
}

TEST(BindLibraryFunctions, MissingFileBindsNothing)
{
    void* handle = reinterpret_cast<void*>(1);
    // A caller with no use for the index may pass null for it.
    EXPECT_EQ(BindLibraryFunctions("/nonexistent/lib.so", tavroFunctions, &handle, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(allNull(tavroFunctions));
}

TEST(BindLibraryFunctions, TablesHaveTheirSizes)
{
    EXPECT_EQ(tableSize(tavroFunctions), 47);
    EXPECT_EQ(tableSize(krb4Functions), 12);
    EXPECT_EQ(tableSize(krb5Functions), 20);
    EXPECT_EQ(tableSize(profileFunctions), 14);
    // The names at both ends pin the order as well as the count. The test above relies on
    // krb_get_tf_realm being last, at index 11 of 12.
    EXPECT_STREQ(tavroFunctions[0].name, "not_an_API_TavroKRB4GetTickets");
    EXPECT_STREQ(tavroFunctions[46].name, "Tavro_reset_defaults");
    EXPECT_STREQ(krb4Functions[11].name, "krb_get_tf_realm");
    EXPECT_STREQ(profileFunctions[13].name, "profile_release_string");
}

} // namespace
