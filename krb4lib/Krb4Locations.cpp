// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4lib/Krb4Locations.h"

#include <QFile>
#include <QString>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace tavro::krb4 {
namespace {

/// An environment variable that is set to something; an empty value names no file.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// Adds the slash only when it is missing: "/etc" and "/etc/" both give "/etc/KRB.CON". An empty
// directory gives a path in the root folder.
std::string joinPath(const std::string& directory, const char* name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// stat follows symbolic links, so a link to a file counts and a dangling one does not.
bool isFile(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

Krb4Locations::Krb4Locations(RegistryStore store, std::string systemDirectory)
    : m_store(std::move(store)), m_systemDirectory(std::move(systemDirectory))
{
}

std::optional<std::string> Krb4Locations::krbConf() const
{
    return locate("KRB4_KRB.CONF", "krb.conf", "KRB.CON");
}

std::optional<std::string> Krb4Locations::krbRealms() const
{
    return locate("KRB4_KRB.REALMS", "krb.realms", "KRBREALM.CON");
}

std::string Krb4Locations::ticketFileName() const
{
    if (auto name = environment("KRBTKFILE"))
        return *name;
    if (auto name = storedValue("ticketfile"))
        return *name;
    // The real user id, so user 1000 gets "/tmp/tkt1000"; whether the file exists is not tested.
    return "/tmp/tkt" + std::to_string(::getuid());
}

// The first source that names something ends the search. With KRB4_CONFIG set, the stored path is
// not asked for, even if that directory lacks the file.
std::optional<std::string> Krb4Locations::locate(const char* fileVariable, const char* storeValue,
                                                 const char* fileName) const
{
    if (auto path = environment(fileVariable))
        return path;
    if (auto directory = environment("KRB4_CONFIG"))
        return joinPath(*directory, fileName);
    if (auto path = storedValue(storeValue))
        return path;
    const std::string system = joinPath(m_systemDirectory, fileName);
    if (isFile(system))
        return system;
    return std::nullopt;
}

std::optional<std::string> Krb4Locations::storedValue(const char* name) const
{
    const std::optional<QString> value = m_store.stringValue(QString::fromLatin1(kStoreKey), QString::fromLatin1(name));
    // An empty stored value counts as unset, as an empty environment variable does, so the search
    // goes on.
    if (!value || value->isEmpty())
        return std::nullopt;
    return QFile::encodeName(*value).toStdString();
}

std::string defaultTicketFileName()
{
    // Built afresh on each call, so a changed KRBTKFILE takes effect at the next one.
    return Krb4Locations().ticketFileName();
}

} // namespace tavro::krb4
