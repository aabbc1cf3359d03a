// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/SheetProfile.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QCoreApplication>

#include <profile.h>

#include <vector>

namespace tavro::sheet {

namespace {

// Runs the configuration pages' queries and edits on the shared profileHandle through bound
// profile library pointers, testing handle and pointers first so that a missing one gives
// PROF_NO_PROFILE instead of a null call. Paths go through pathOf, which adds the null the library
// needs to find their end. List queries share readList, which copies the strings into Qt byte
// arrays and frees the library's memory. Edits stay in the open handle until saveProfileOrReport
// writes them out or shows why it could not.
std::vector<const char*> pathOf(std::initializer_list<const char*> names)
{
    std::vector<const char*> path(names);
    path.push_back(nullptr);
    return path;
}

// The three list queries differ only in the function they call, so the bound pointer comes in as
// an argument and its null test, the copying and the freeing are written once.
template <typename Call> long readList(Call call, std::initializer_list<const char*> names, QList<QByteArray>* out)
{
    // Cleared before the checks, so a caller that ignores the code sees an empty list and not the
    // results of an earlier query.
    out->clear();
    if (!profileHandle || !call || !pprofile_free_list)
        return PROF_NO_PROFILE;
    std::vector<const char*> path = pathOf(names);
    char** list = nullptr;
    const long code = call(profileHandle, path.data(), &list);
    if (code == 0 && list) {
        // The library ends the list with a null pointer. Each string is copied because the list is
        // freed below.
        for (char** value = list; *value; ++value)
            out->append(QByteArray(*value));
    }
    // Freed whatever the code says, so a list handed back along with an error does not leak.
    if (list)
        pprofile_free_list(list);
    return code;
}

} // namespace

long profileValues(std::initializer_list<const char*> names, QList<QByteArray>* values)
{
    return readList(pprofile_get_values, names, values);
}

long profileSubsections(std::initializer_list<const char*> names, QList<QByteArray>* subsections)
{
    return readList(pprofile_get_subsection_names, names, subsections);
}

long profileRelationNames(std::initializer_list<const char*> names, QList<QByteArray>* relations)
{
    return readList(pprofile_get_relation_names, names, relations);
}

long profileString(const char* section, const char* name, std::optional<QByteArray>* value)
{
    // Reset before the checks, so that every failing path leaves nullopt; dnsKdcLookup relies on
    // this.
    value->reset();
    if (!profileHandle || !pprofile_get_string || !pprofile_release_string)
        return PROF_NO_PROFILE;
    char* text = nullptr;
    const long code = pprofile_get_string(profileHandle, section, name, nullptr, nullptr, &text);
    // The constructor copies the text, which must happen before the release below.
    if (code == 0 && text)
        *value = QByteArray(text);
    if (text)
        pprofile_release_string(text);
    return code;
}

long profileAdd(std::initializer_list<const char*> names, const char* value)
{
    if (!profileHandle || !pprofile_add_relation)
        return PROF_NO_PROFILE;
    // The vector owns the pointer array that the library reads, so it has to live until the call
    // has returned. It is not const because the library takes a pointer to non-const elements.
    std::vector<const char*> path = pathOf(names);
    return pprofile_add_relation(profileHandle, path.data(), value);
}

long profileUpdate(std::initializer_list<const char*> names, const char* oldValue, const char* newValue)
{
    if (!profileHandle || !pprofile_update_relation)
        return PROF_NO_PROFILE;
    std::vector<const char*> path = pathOf(names);
    return pprofile_update_relation(profileHandle, path.data(), oldValue, newValue);
}

long profileClear(std::initializer_list<const char*> names)
{
    if (!profileHandle || !pprofile_clear_relation)
        return PROF_NO_PROFILE;
    std::vector<const char*> path = pathOf(names);
    return pprofile_clear_relation(profileHandle, path.data());
}

long profileRename(std::initializer_list<const char*> names, const char* newName)
{
    if (!profileHandle || !pprofile_rename_section)
        return PROF_NO_PROFILE;
    std::vector<const char*> path = pathOf(names);
    return pprofile_rename_section(profileHandle, path.data(), newName);
}

bool isNoRelation(long code)
{
    return code == PROF_NO_RELATION;
}

bool dnsKdcLookup()
{
    std::optional<QByteArray> value;
    const long code = profileString("libdefaults", "dns_lookup_kdc", &value);
    // The fallback is asked only when the first query succeeded without finding a value. A
    // dns_lookup_kdc that is set to a false word therefore decides the matter, and an error gives
    // false. The second code can be dropped, since a failure leaves value empty.
    if (code == 0 && !value)
        profileString("libdefaults", "dns_fallback", &value);
    return value && IsTrueWord(QString::fromLocal8Bit(*value));
}

QString saveErrorMessage(const char* operation, int spaces)
{
    // Both arguments go into one arg() call, which replaces them in a single pass, so a percent
    // sequence inside operation is not taken for a placeholder. With spaces 0 the second one is
    // simply empty.
    return QCoreApplication::translate("CKrbProperties", "%1::There is an error, profile will not be saved!!!%2\nIf "
                                                         "this error persist, contact your administrator.")
        .arg(QLatin1String(operation), QString(spaces, QLatin1Char(' ')));
}

QString onErrorMessage(const char* operation, int spaces)
{
    return QCoreApplication::translate("CKrbProperties", "%1::There is on error, profile will not be saved!!!%2\nIf "
                                                         "this error persist, contact your administrator.")
        .arg(QLatin1String(operation), QString(spaces, QLatin1Char(' ')));
}

bool saveProfileOrReport(const QString& message, const QString& caption, QWidget* owner)
{
    QString reason;
    // When the open fails, the save is skipped and the box shows the reason the open was given to
    // fill in.
    if (OpenProfileHandle(&reason) == 0) {
        const krb5config::SaveResult saved = SaveProfileHandle();
        if (saved.ok)
            return true;
        reason = saved.message;
    }
    MessageRequest request;
    request.text = message;
    request.caption = caption;
    request.icon = MessageIcon::Error;
    request.owner = owner;
    request.detail = reason;
    request.detailShown = true;
    showMessage(request);
    return false;
}

} // namespace tavro::sheet
