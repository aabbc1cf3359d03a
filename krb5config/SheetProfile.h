// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

class QWidget;

/*
 * The profile calls of the configuration pages, on profileHandle through the bound profile library. Each
 * returns the library's code: 0, PROF_NO_RELATION, ..., and PROF_NO_PROFILE when profileHandle is not open or
 * the library is not bound. `names` is the path of section, subsections and relation, without the ending null.
 */
namespace tavro::sheet {

/// profile_get_values: the values of a relation, in file order.
long profileValues(std::initializer_list<const char*> names, QList<QByteArray>* values);
/// profile_get_subsection_names.
long profileSubsections(std::initializer_list<const char*> names, QList<QByteArray>* subsections);
/// profile_get_relation_names.
long profileRelationNames(std::initializer_list<const char*> names, QList<QByteArray>* relations);
/// profile_get_string with no third name and no default: no value leaves `value` empty (nullopt).
long profileString(const char* section, const char* name, std::optional<QByteArray>* value);
/// profile_add_relation; a null value creates an empty subsection.
long profileAdd(std::initializer_list<const char*> names, const char* value);
/// profile_update_relation; a null new value removes the relation holding the old one.
long profileUpdate(std::initializer_list<const char*> names, const char* oldValue, const char* newValue);
/// profile_clear_relation: removes every relation of that name.
long profileClear(std::initializer_list<const char*> names);
/// profile_rename_section; a null new name removes the section with everything in it.
long profileRename(std::initializer_list<const char*> names, const char* newName);

/// True for PROF_NO_RELATION, which the pages treat as an empty result.
bool isNoRelation(long code);

/// The pages' DNS flag: libdefaults dns_lookup_kdc, or when it has no value dns_fallback, is a true word.
bool dnsKdcLookup();

/// "<operation>::There is an error, profile will not be saved!!!", `spaces` blanks, a line break and
/// "If this error persist, contact your administrator.".
QString saveErrorMessage(const char* operation, int spaces);
/// The same with "There is on error", as the domain mapping and the KDC list say it.
QString onErrorMessage(const char* operation, int spaces);

/**
 * Saves profileHandle through the program's writer, in place of profile_flush, opening it first when it is not
 * open. On failure shows `message` (caption `caption`, owner `owner`) with the writer's reason below it, and
 * returns false: the edits stay in profileHandle, so the user can correct the cause and apply again.
 */
bool saveProfileOrReport(const QString& message, const QString& caption, QWidget* owner);

/// Text of the profile values as the pages show them.
inline QString fromProfile(const QByteArray& value)
{
    return QString::fromLocal8Bit(value);
}
inline QByteArray toProfile(const QString& text)
{
    return text.toLocal8Bit();
}

} // namespace tavro::sheet
