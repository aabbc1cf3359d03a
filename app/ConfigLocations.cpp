// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ConfigLocations.h"

#include "app/LibraryBinding.h"
#include "platform/CString.h"

#include <cstring>
#include <string>

namespace {

using tavro::copyCut;

std::string systemFile(const char* name)
{
    return std::string(kSystemConfigDirectory) + "/" + name;
}

/// The Kerberos 4 file `name` beside the Kerberos 5 configuration file.
std::string besideKrb5Config(const char* name)
{
    char krb5Path[260] = {};
    GetKrb5ConfigPath(krb5Path, sizeof krb5Path);
    std::string path = krb5Path;
    // The slash stays with the directory: "/etc/krb5.conf" gives "/etc/", so KRB.CON becomes
    // "/etc/KRB.CON".
    const size_t slash = path.rfind('/');
    // MIT Kerberos always names a full path; a bare name is taken as lying in the current directory.
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + name;
}

// The capacity goes to query by pointer, and a nonzero answer means the buffer holds the path. On
// zero the system file is written instead and fallbackResult is returned, which is how
// GetKrbRealmConPath reports 1 for the fallback while GetKrbConPath reports 0.
int krb4Location(char* buffer, size_t length, int (*query)(char*, size_t*), const char* name, int fallbackResult)
{
    std::memset(buffer, 0, length);
    size_t size = length;
    if (query(buffer, &size))
        return 0;
    copyCut(buffer, length, systemFile(name));
    return fallbackResult;
}

} // namespace

int GetKrb5ConfigPath(char* buffer, size_t length)
{
    if (!hKrb5Lib)
        return 0;
    char** files = nullptr;
    if (pkrb5_get_default_config_files(&files) != 0) {
        copyCut(buffer, length, systemFile("krb5.conf"));
        return 0;
    }
    // Emptied first so that the test below can tell whether the library named a file: a null list,
    // an empty list and an empty first name all end in the system file.
    copyCut(buffer, length, std::string());
    if (files) {
        if (files[0])
            copyCut(buffer, length, files[0]);
        pkrb5_free_config_files(files);
    }
    // A length of 0 leaves no byte to read, so it is tested before the first character.
    if (length > 0 && buffer[0] == '\0')
        copyCut(buffer, length, systemFile("krb5.conf"));
    return 0;
}

int GetKrbConPath(char* buffer, size_t length)
{
    if (hKrb4Lib)
        return krb4Location(buffer, length, pkrb_get_krbconf2, "KRB.CON", 0);
    if (hKrb5Lib)
        copyCut(buffer, length, besideKrb5Config("KRB.CON"));
    return 0;
}

int GetKrbRealmConPath(char* buffer, size_t length)
{
    if (hKrb4Lib)
        return krb4Location(buffer, length, pkrb_get_krbrealm2, "KRBREALM.CON", 1);
    if (hKrb5Lib)
        copyCut(buffer, length, besideKrb5Config("KRBREALM.CON"));
    return 0;
}
