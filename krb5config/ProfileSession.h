// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ConfigWriter.h"
#include "krb5config/FileSnapshot.h"
#include "krb5config/ProfileCalls.h"

#include <QString>

#include <memory>

namespace tavro::krb5config {

/**
 * An open configuration to edit: a profile for the profile_* edit calls, and the snapshot of the file it was read
 * from, for saveProfile().
 *
 * The profile is opened on a private copy of the file's bytes, not on the file itself: the profile library reloads
 * a profile whose file changed on disk at its next read, and that throws away every edit not yet saved. With the
 * copy, the edits stay until the session ends, also when another program changes the file, and a save then fails
 * with ChangedOnDisk instead of silently saving nothing. Include lines read the same files as for the file itself.
 * The session abandons the profile (never flushes or releases it) and removes the copy when it ends.
 */
class ProfileSession
{
public:
    /// Reads `path` and opens the profile. Null with `error` set (no such file, no permission, a file that does
    /// not parse, with its line).
    static std::unique_ptr<ProfileSession> open(const ProfileCalls& calls, const QString& path, QString* error);

    ~ProfileSession();
    ProfileSession(const ProfileSession&) = delete;
    ProfileSession& operator=(const ProfileSession&) = delete;

    /// The profile to read and edit; it stays owned by the session.
    profile_t profile() const { return m_profile; }
    const QString& path() const { return m_path; }
    const FileSnapshot& snapshot() const { return m_snapshot; }

    /// The new text a save would write, without writing it.
    SavePlan plan() const;
    /// Saves the edits. After a save that succeeded the session goes on from what was written, so that more
    /// edits can follow and be saved again.
    SaveResult save();
    /// After ChangedOnDisk, to save anyway: takes the file as it is now as the base, keeping the edits. The next
    /// save makes the file say what the edited profile says, also where the other program changed the same lines.
    bool takeNewSnapshot(QString* error);

private:
    ProfileSession() = default;
    /// Why the profile no longer holds the edits (its private copy is gone), or empty.
    QString copyLost() const;

    ProfileCalls m_calls;
    QString m_path;
    QString m_copy;
    FileSnapshot m_snapshot;
    profile_t m_profile = nullptr;
};

} // namespace tavro::krb5config
