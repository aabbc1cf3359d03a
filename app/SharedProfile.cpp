// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/SharedProfile.h"

#include "app/BoundProfileCalls.h"
#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "krb5config/ProfileSession.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

using tavro::krb5config::ProfileSession;
using tavro::krb5config::SaveResult;
using tavro::krb5config::SaveStatus;

namespace {

// Opens, saves and closes the one configuration profile being edited, through a session kept here
// beside the global profileHandle. The session owns the handle only while profileHandle equals its
// profile(), so saving, closing and the path lookup test that equality first. Every route that
// installs a session closes the former one before it.
std::unique_ptr<ProfileSession> g_session;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

/// Whether the profile library is there to open a profile with; says why not otherwise.
bool profileLibraryLoaded(QString* error)
{
    if (pprofile_init && boundProfileCalls().complete())
        return true;
    setError(error, QCoreApplication::translate("SharedProfile", "The Kerberos 5 profile library is not loaded."));
    return false;
}

} // namespace

long OpenProfileHandle(QString* error)
{
    // An open handle is kept together with its unsaved edits; the file is not read again.
    if (profileHandle)
        return 0;
    if (!profileLibraryLoaded(error))
        return ENOENT;
    char path[260] = {};
    GetKrb5ConfigPath(path, sizeof path);
    return OpenProfileHandleOn(QFile::decodeName(path), error);
}

long OpenProfileHandleOn(const QString& file, QString* error)
{
    // Closing comes before any check, so a failed open leaves profileHandle null instead of on the
    // earlier file.
    CloseProfileHandle();
    if (!profileLibraryLoaded(error))
        return ENOENT;
    QString reason;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(boundProfileCalls(), file, &reason);
    if (!session) {
        setError(error, reason);
        // The session reports only a text, so the code depends on whether the file exists: EIO
        // when it is there but did not open, ENOENT when it is not.
        return QFile::exists(file) ? EIO : ENOENT;
    }
    g_session = std::move(session);
    profileHandle = g_session->profile();
    return 0;
}

SaveResult SaveProfileHandle()
{
    if (!g_session || profileHandle != g_session->profile()) {
        SaveResult result;
        result.status = SaveStatus::Failed;
        result.message =
            QCoreApplication::translate("SharedProfile", "The Kerberos 5 configuration file could not be opened.");
        return result;
    }
    return g_session->save();
}

long ReopenProfileHandle(QString* error)
{
    CloseProfileHandle();
    return OpenProfileHandle(error);
}

void CloseProfileHandle()
{
    // A handle that belongs to the session goes with it and is not passed to pprofile_abandon,
    // which below serves a handle set from elsewhere.
    if (g_session && profileHandle == g_session->profile()) {
        g_session.reset();
        profileHandle = nullptr;
        return;
    }
    g_session.reset();
    if (profileHandle) {
        if (pprofile_abandon)
            pprofile_abandon(profileHandle);
        profileHandle = nullptr;
    }
}

void KeepProfileSession(std::unique_ptr<ProfileSession> session)
{
    CloseProfileHandle();
    g_session = std::move(session);
    // A null session is accepted and leaves nothing open.
    profileHandle = g_session ? g_session->profile() : nullptr;
}

QString ProfileHandlePath()
{
    return g_session && profileHandle == g_session->profile() ? g_session->path() : QString();
}
