// SPDX-License-Identifier: GPL-2.0-or-later
// The request record of the ticket dialogs: the principal's split into user name and realm, and the rest.
#include "app/TicketDialogRecord.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Runs principal strings through SplitPrincipal, reads the user name and realm back from the fixed
// buffers of a KinitDialogInfo, and then checks what CompleteDialogRecord adds to such a record. A
// parameterised table covers the forms a string can take, one plain test covers a null principal,
// and the last test calls the two functions in the order split, then complete. Each test makes its
// own zeroed record, so no state passes between them.
struct SplitCase
{
    const char* what;
    std::string principal;
    std::string userName;
    std::string realm;
};

class PrincipalSplit : public testing::TestWithParam<SplitCase>
{
};

TEST_P(PrincipalSplit, GivesTheUserNameAndTheRealm)
{
    const SplitCase& c = GetParam();
    KinitDialogInfo record{};
    SplitPrincipal(c.principal.c_str(), record);
    EXPECT_EQ(std::string(record.username_text), c.userName);
    EXPECT_EQ(std::string(record.realm_text), c.realm);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrincipalSplit,
    testing::Values(SplitCase{"one_at_sign", "alice@EXAMPLE.TEST", "alice", "EXAMPLE.TEST"},
                    SplitCase{"no_at_sign", "alice", "alice", ""},
                    SplitCase{"instance", "alice/admin@EXAMPLE.TEST", "alice/admin", "EXAMPLE.TEST"},
                    SplitCase{"first_at_sign", "alice@ONE@TWO", "alice", "ONE@TWO"},
                    SplitCase{"escaped_at_sign", "alice\\@example.org@EXAMPLE.TEST", "alice\\@example.org",
                              "EXAMPLE.TEST"},
                    SplitCase{"empty", "", "", ""},
                    // The user name field holds 63 characters and its end.
                    SplitCase{"long_user_name", std::string(70, 'u') + "@R", std::string(63, 'u'), "R"}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.what); });

TEST(PrincipalSplit, ANullPrincipalLeavesBothEmpty)
{
    KinitDialogInfo record{};
    // Both buffers start with a character in them, so the empty texts below prove that the null
    // call writes to them.
    record.username_text[0] = 'x';
    record.realm_text[0] = 'y';
    SplitPrincipal(nullptr, record);
    EXPECT_STREQ(record.username_text, "");
    EXPECT_STREQ(record.realm_text, "");
}

TEST(DialogRecord, PointsAtItsOwnTexts)
{
    KinitDialogInfo record{};
    SplitPrincipal("alice@EXAMPLE.TEST", record);
    CompleteDialogRecord(record, KINIT_DIALOG_CHANGE_PASSWORD, "Change Password");
    EXPECT_EQ(record.size, static_cast<uint32_t>(KINIT_DIALOG_INFO_SIZE));
    EXPECT_EQ(record.dialog_kind, KINIT_DIALOG_CHANGE_PASSWORD);
    // These three compare addresses, the EXPECT_STREQ lines below the characters. As the pointers
    // lead into the record itself, a plain copy of a completed record would still point at the
    // texts of the first one.
    EXPECT_EQ(record.title, record.title_text);
    EXPECT_EQ(record.username, record.username_text);
    EXPECT_EQ(record.realm, record.realm_text);
    EXPECT_STREQ(record.title, "Change Password");
    EXPECT_STREQ(record.username, "alice");
    EXPECT_STREQ(record.realm, "EXAMPLE.TEST");
    EXPECT_EQ(record.apply_defaults, 1);
    EXPECT_EQ(record.note_text[0], '\0');
}

} // namespace
