// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ConfigWriter.h"
#include "krb5config/WriterText.h"

#include "krb5config/AtomicFile.h"
#include "krb5config/ConfigDocument.h"
#include "krb5config/ConfigEditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <climits>
#include <cstdlib>

namespace tavro::krb5config {

namespace {

// Plans and carries out a save that edits the old text instead of writing out the library's tree.
// Planning compares three readings of the configuration: this program's own parse, the profile
// library's, and the edited profile's tree; the editor then derives new text, which is parsed
// again and must equal the edited tree. Saving runs the plan first and hands its text to the
// atomic replacement, whose callback repeats the library reading on the new file and looks for
// changes on disk once more. Trees are compared as ViewNode values throughout, so differences of
// layout do not count.
QString libraryError(const ProfileCalls& calls, long code)
{
    return calls.errorMessage ? QString::fromLocal8Bit(calls.errorMessage(code)) : tr("error %1").arg(code);
}

/// What the profile library reads from a file, or why it cannot.
std::optional<ViewNode> libraryView(const ProfileCalls& calls, const QString& path, QString* error)
{
    // Kept in a variable because the files array holds a pointer into its bytes, which must live
    // until init has returned.
    const QByteArray name = QFile::encodeName(path);
    const char* files[] = {name.constData(), nullptr};
    profile_t profile = nullptr;
    if (const long code = calls.init(files, &profile)) {
        *error = libraryError(calls, code);
        // No profile was opened on this path, so there is nothing to abandon.
        return std::nullopt;
    }
    // The tree is read out completely before the profile is abandoned, and a failed read also
    // passes through abandon, so the handle is released either way.
    std::optional<ViewNode> view = ProfileView::read(calls, profile, error);
    calls.abandon(profile);
    return view;
}

// Compares the paths after symbolic links and relative parts are resolved, so two spellings of one
// file match. A path that cannot be resolved, such as that of a missing file, counts as different.
bool sameFile(const QString& a, const QString& b)
{
    char left[PATH_MAX];
    char right[PATH_MAX];
    return ::realpath(QFile::encodeName(a).constData(), left) && ::realpath(QFile::encodeName(b).constData(), right) &&
           QByteArray(left) == QByteArray(right);
}

// Takes the plan by value and changes just the outcome, so whatever was already filled in, such as
// the old text or the edited tree, stays available in a failed plan.
SavePlan planFailure(SavePlan plan, SaveStatus status, const QString& message)
{
    plan.ok = false;
    plan.status = status;
    plan.message = message;
    return plan;
}

} // namespace

SavePlan planSave(const ProfileCalls& calls, profile_t edited, const QString& file, const FileSnapshot& readState)
{
    SavePlan plan;
    if (!calls.complete())
        return planFailure(
            plan, SaveStatus::Failed,
            tr("The Kerberos library's profile functions are not available, so %1 cannot be saved.").arg(file));
    if (!edited)
        return planFailure(plan, SaveStatus::Failed, tr("There is no open configuration to save into %1.").arg(file));
    if (!readState.isValid())
        return planFailure(plan, SaveStatus::Failed, readState.error());
    // The edits are relative to the text in the snapshot; applied to another file, they would be
    // worked out against lines that file does not have.
    if (!sameFile(file, readState.path()))
        return planFailure(plan, SaveStatus::Failed,
                           tr("The configuration was read from %1, not from %2.").arg(readState.path(), file));
    if (const QString changes = readState.changes(); !changes.isEmpty()) {
        // Without edits there is nothing to save over the other program's file, and nothing is lost.
        const ConfigDocument read = ConfigDocument::parse(readState.content(), file);
        QString error;
        const std::optional<ViewNode> view = ProfileView::read(calls, edited, &error);
        // The edited tree is compared with the text as it was read, not with what is on disk now.
        // Equal trees mean the program has made no edits, so the other program's version can
        // stand.
        if (read.ok() && view && *view == read.view()) {
            plan.ok = true;
            plan.status = SaveStatus::Unchanged;
            plan.before = plan.after = readState.content();
            plan.edited = *view;
            return plan;
        }
        return planFailure(plan, SaveStatus::ChangedOnDisk,
                           changes + QLatin1Char(' ') + tr("Tavro did not save over it; your changes are not saved."));
    }

    // From here on the work is done on the snapshot's bytes, not on a fresh read, so the text
    // checked and the text edited are the same.
    plan.before = readState.content();
    const ConfigDocument document = ConfigDocument::parse(plan.before, file);
    if (!document.ok())
        return planFailure(plan, SaveStatus::Failed, document.error());

    // The text is changed by this reader's idea of it: the library must read the same file the same way, or a
    // change could land on the wrong line.
    {
        // The library takes a path, not bytes, so the snapshot's text needs a file of its own. The
        // enclosing block ends the copy's life, and QTemporaryFile removes it then, also on the
        // early returns.
        QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/tavro-krb5-XXXXXX.conf"));
        // Cleared so that a value left by some earlier call is not reported as the cause of a
        // failure here.
        errno = 0;
        // A short write counts as failure, and flush pushes out Qt's buffer: a full disk may show
        // up only there, and the library opens the file separately, by name.
        if (!copy.open() || copy.write(plan.before) != plan.before.size() || !copy.flush()) {
            // Qt has no words of its own for a full disk or a file size limit; the system has.
            const int cause = errno;
            const QString reason = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : copy.errorString();
            return planFailure(plan, SaveStatus::Failed,
                               tr("Tavro cannot make a private copy of %1 to check it: %2.").arg(file, reason));
        }
        copy.close();
        QString error;
        const std::optional<ViewNode> library = libraryView(calls, copy.fileName(), &error);
        if (!library)
            return planFailure(plan, SaveStatus::Failed,
                               tr("The Kerberos library cannot read %1: %2.").arg(file, error));
        const ViewNode own = document.view();
        // Both sides come from the same bytes, so a difference here is one of interpretation and
        // not of a file that changed.
        if (!(*library == own))
            return planFailure(plan, SaveStatus::Refused,
                               tr("Tavro reads %1 differently from the Kerberos library (at %2), so it does not "
                                  "change the file.")
                                   .arg(file, ProfileView::firstDifference(*library, own)));
    }

    QString error;
    std::optional<ViewNode> view = ProfileView::read(calls, edited, &error);
    if (!view)
        return planFailure(plan, SaveStatus::Failed, error);
    plan.edited = std::move(*view);
    // Comparing trees catches edits that cancel out: a value changed and then changed back ends
    // here, with the old text kept byte for byte.
    if (plan.edited == document.view()) {
        plan.ok = true;
        plan.status = SaveStatus::Unchanged;
        plan.after = plan.before;
        return plan;
    }

    // The editor keeps a reference to the document, which therefore has to outlive it.
    ConfigEditor editor(document);
    if (!editor.apply(plan.edited))
        return planFailure(plan, SaveStatus::Refused, editor.error());
    plan.after = editor.text();

    // Reads the editor's result with the same parser as the old text. An edit that landed in the
    // wrong place, or altered a neighbouring relation, shows up as a different tree and is refused
    // before anything is written.
    const ConfigDocument result = ConfigDocument::parse(plan.after, file);
    if (!result.ok() || !(result.view() == plan.edited))
        return planFailure(
            plan, SaveStatus::Refused,
            tr("Tavro cannot write this change into %1 without changing what other lines mean (at "
               "%2); the file was not changed.")
                .arg(file, result.ok() ? ProfileView::firstDifference(result.view(), plan.edited) : result.error()));
    plan.ok = true;
    plan.status = SaveStatus::Saved;
    return plan;
}

SaveResult saveProfile(const ProfileCalls& calls, profile_t edited, const QString& file, const FileSnapshot& readState)
{
    SaveResult result;
    const SavePlan plan = planSave(calls, edited, file, readState);
    result.status = plan.status;
    result.message = plan.message;
    // The plan's status and message are already copied, so a refusal reaches the caller with its
    // own reason.
    if (!plan.ok)
        return result;
    if (plan.status == SaveStatus::Unchanged) {
        result.ok = true;
        // Nothing was written, so the caller goes on with the snapshot it had.
        result.snapshot = readState;
        return result;
    }

    // Writes to the resolved target rather than to the given path, so a symbolic link stays a
    // link. The callback returns an empty string to accept the new file, or the reason to keep the
    // old one.
    const AtomicWriteResult written =
        AtomicFile::replace(readState.target(), plan.after, [&](const QString& newFile) -> QString {
            QString error;
            const std::optional<ViewNode> library = libraryView(calls, newFile, &error);
            if (!library)
                return tr("The Kerberos library cannot read the new %1 (%2), so Tavro kept the old file.")
                    .arg(file, error);
            // Planning checked the new text with this program's parser only; here the library
            // gives its own reading, from the file that is about to take the old one's place.
            if (!(*library == plan.edited))
                return tr("The Kerberos library reads the new %1 differently (at %2), so Tavro kept the old file.")
                    .arg(file, ProfileView::firstDifference(*library, plan.edited));
            // The last moment before the rename: another program may have saved the file meanwhile.
            if (const QString changes = readState.changes(); !changes.isEmpty()) {
                // The callback can return only a message, so the status is set through the
                // captured result; the failure branch below leaves it as it is.
                result.status = SaveStatus::ChangedOnDisk;
                return changes + QLatin1Char(' ') + tr("Tavro did not save over it; your changes are not saved.");
            }
            return QString();
        });
    if (!written.ok()) {
        if (result.status != SaveStatus::ChangedOnDisk)
            result.status = SaveStatus::Failed;
        result.message = written.error;
        return result;
    }
    result.ok = true;
    result.status = SaveStatus::Saved;
    result.message.clear();
    // Built from the text just written and the status the write reported, without reading the file
    // again, so the next save compares against what this one produced.
    result.snapshot = FileSnapshot::afterWrite(readState, plan.after, written.written);
    return result;
}

} // namespace tavro::krb5config
