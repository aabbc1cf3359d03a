// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/TicketDialogRecord.h"

#include "platform/CString.h"

#include <cstring>
#include <string_view>

namespace {

/// Where the realm of an unparsed principal begins; npos without a realm.
std::size_t realmSeparator(std::string_view principal)
{
    for (std::size_t i = 0; i < principal.size(); ++i) {
        // Whatever follows a backslash is skipped: in "a\@b@R" the "@" at index 2 is passed over
        // and 4 is returned. A backslash at the very end moves the index past the size, which just
        // ends the loop.
        if (principal[i] == '\\')
            ++i;
        else if (principal[i] == '@')
            return i;
    }
    return std::string_view::npos;
}

} // namespace

void SplitPrincipal(const char* principal, KinitDialogInfo& record)
{
    // The length is bounded, so a principal field filled to the end without a NUL is not read
    // beyond its size.
    const std::string_view whole =
        principal ? std::string_view(principal, ::strnlen(principal, TICKETINFO_PRINCIPAL_SIZE)) : std::string_view();
    const std::size_t at = realmSeparator(whole);
    tavro::copyCut(record.username_text, sizeof record.username_text, whole.substr(0, at));
    // The test is needed because npos + 1 wraps to 0, which would copy the whole principal into
    // the realm.
    tavro::copyCut(record.realm_text, sizeof record.realm_text,
                   at == std::string_view::npos ? std::string_view() : whole.substr(at + 1));
}

void CompleteDialogRecord(KinitDialogInfo& record, int32_t kind, const char* title)
{
    tavro::copyCut(record.title_text, sizeof record.title_text, title ? title : "");
    record.size = KINIT_DIALOG_INFO_SIZE;
    record.dialog_kind = kind;
    // These pointers aim into this very record, so a copy of it would still point at the
    // original's texts.
    record.title = record.title_text;
    record.username = record.username_text;
    record.realm = record.realm_text;
    record.apply_defaults = 1;
}
