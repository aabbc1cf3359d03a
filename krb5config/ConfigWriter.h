// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/FileSnapshot.h"
#include "krb5config/ProfileCalls.h"
#include "krb5config/ProfileView.h"

#include <QByteArray>
#include <QString>

namespace tavro::krb5config {

enum class SaveStatus {
    Saved,         ///< the file now says what the edited profile says
    Unchanged,     ///< the edited profile says what the file says: nothing was written
    ChangedOnDisk, ///< the file (or one it includes) changed since it was read: nothing was written
    Refused,       ///< the edit cannot be written into this file (a value the syntax cannot hold, an included file)
    Failed,        ///< reading or writing failed (permissions, space, a file that does not parse)
};

/// What a save did. `message` is empty when it succeeded and fit for a message box when not.
struct SaveResult
{
    bool ok = false;
    QString message;
    SaveStatus status = SaveStatus::Failed;
    /// After a save that succeeded: the file as it now is, for the next save of the same profile.
    FileSnapshot snapshot;
};

/// The new text a save would write, computed and checked but not written.
struct SavePlan
{
    bool ok = false;
    QString message;
    SaveStatus status = SaveStatus::Failed;
    QByteArray before; ///< the text read
    QByteArray after;  ///< the text to write (== before when Unchanged)
    ViewNode edited;   ///< what the edited profile says
};

/**
 * Works out the new text of `file` for the edited profile without writing anything (tavro-conf --dry-run):
 * the file must still be what `readState` read; the profile library must read that text as this writer does; the
 * edited tree is read back through the profile calls and only its differences are applied to the text
 * (ConfigEditor); the new text must read back to the edited tree.
 */
SavePlan planSave(const ProfileCalls& calls, profile_t edited, const QString& file, const FileSnapshot& readState);

/**
 * Saves a profile that the program edited with the profile_* calls (profile_update_relation,
 * profile_add_relation, profile_clear_relation, profile_rename_section) into the file it was read from, in place
 * of profile_flush, which would rewrite the whole file from the library's tree.
 *
 * `readState` is the snapshot taken when the profile was opened (ProfileSession does both). Only the lines that
 * the edit concerns change; the new file is written atomically beside the old one (a symlinked file is written
 * through to its target), keeps the old file's mode and, where permitted, owner, and must read back through the
 * profile library to the edited tree before it replaces the old one. A file that changed since it was read is not
 * overwritten (status ChangedOnDisk). Nothing is flushed or released: the edits stay in the profile whatever
 * happens, and the caller can try again.
 */
SaveResult saveProfile(const ProfileCalls& calls, profile_t edited, const QString& file, const FileSnapshot& readState);

} // namespace tavro::krb5config
