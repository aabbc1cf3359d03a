// SPDX-License-Identifier: GPL-2.0-or-later
#include "Krb4TestSupport.h"

#include "krb4lib/Krb4Locations.h"
#include "krb4lib/Krb4TicketFile.h"

#include <unistd.h>

using namespace tavro::krb4;
using tavro::RegistryStore;

namespace {

// Checks which of several sources decides the Kerberos 4 file names: the environment first, then
// the user's stored values, then a file in the system directory or a per-user default. Each query
// goes to a Krb4Locations built anew by locations(), so it sees the environment and store as the
// step before left them. The table and its member pointers run the same chain for both
// configuration files, and each test sets up its sources before it asks.
struct FileCase
{
    const char* fileVariable;
    const char* storeValue;
    const char* fileName;
    std::optional<std::string> (Krb4Locations::*query)() const;
};

const FileCase kFiles[] = {
    {"KRB4_KRB.CONF", "krb.conf", "KRB.CON", &Krb4Locations::krbConf},
    {"KRB4_KRB.REALMS", "krb.realms", "KRBREALM.CON", &Krb4Locations::krbRealms},
};

class Krb4LocationsTest : public test::Krb4Test
{
protected:
    Krb4Locations locations() const { return Krb4Locations(RegistryStore::currentUser(), path("etc")); }
};

TEST_F(Krb4LocationsTest, EachSourceGivesWayToTheOneBeforeIt)
{
    for (const FileCase& file : kFiles) {
        SCOPED_TRACE(file.fileName);
        const std::string system = writeFile(std::string("etc/") + file.fileName, "EXAMPLE.COM\n");
        // Locations from the environment and the store count even where no file lies yet.
        store(file.storeValue, "/srv/kerberos4/stored.con");
        ::setenv("KRB4_CONFIG", "/srv/kerberos4/dir", 1);
        ::setenv(file.fileVariable, "/srv/kerberos4/named.con", 1);

        // All four sources are set at this point; each later step takes away only the one that
        // just won.
        EXPECT_EQ((locations().*file.query)(), "/srv/kerberos4/named.con");
        ::unsetenv(file.fileVariable);
        // KRB4_CONFIG names a directory, so the file's own name is joined to it:
        // /srv/kerberos4/dir/KRB.CON for the first case.
        EXPECT_EQ((locations().*file.query)(), std::string("/srv/kerberos4/dir/") + file.fileName);
        ::unsetenv("KRB4_CONFIG");
        EXPECT_EQ((locations().*file.query)(), "/srv/kerberos4/stored.con");
        // An empty stored value counts as none, which lets the query fall through to the system
        // file.
        store(file.storeValue, "");
        EXPECT_EQ((locations().*file.query)(), system);
        ::unlink(system.c_str());
        // The system file counts only while it exists, unlike the three sources before it.
        EXPECT_EQ((locations().*file.query)(), std::nullopt);
    }
}

TEST_F(Krb4LocationsTest, EmptyValuesNameNoLocation)
{
    ::setenv("KRB4_KRB.CONF", "", 1);
    ::setenv("KRB4_CONFIG", "", 1);
    store("krb.conf", "");
    EXPECT_EQ(locations().krbConf(), std::nullopt);

    // A directory of that name in the system directory is no configuration file either.
    QDir().mkpath(QString::fromStdString(path("etc/KRB.CON")));
    EXPECT_EQ(locations().krbConf(), std::nullopt);
}

TEST_F(Krb4LocationsTest, DirectoryVariableTakesATrailingSlash)
{
    ::setenv("KRB4_CONFIG", "/srv/kerberos4/", 1);
    EXPECT_EQ(locations().krbConf(), "/srv/kerberos4/KRB.CON");
    EXPECT_EQ(locations().krbRealms(), "/srv/kerberos4/KRBREALM.CON");
}

TEST_F(Krb4LocationsTest, StoredValuesAreReadFromTheUsersKerberos4Key)
{
    store("krb.realms", "/home/user/kerberos 4/realms.con");
    // One file of the store below $XDG_CONFIG_HOME holds the key.
    const QString file = RegistryStore::currentUser().fileForKey(QString::fromLatin1(Krb4Locations::kStoreKey));
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Vexa/Kerberos4.conf"))) << file.toStdString();
    EXPECT_EQ(locations().krbRealms(), "/home/user/kerberos 4/realms.con");
    // Only krb.realms was stored, so a value for one file must not leak into the other.
    EXPECT_EQ(locations().krbConf(), std::nullopt);
}

TEST_F(Krb4LocationsTest, TicketFileNameFromEnvironmentStoreOrUserId)
{
    const std::string perUser = "/tmp/tkt" + std::to_string(::getuid());
    EXPECT_EQ(locations().ticketFileName(), perUser);
    EXPECT_EQ(defaultTicketFileName(), perUser);

    store("ticketfile", "/home/user/.tkt4");
    EXPECT_EQ(locations().ticketFileName(), "/home/user/.tkt4");
    ::setenv("KRBTKFILE", "/run/user/tkt", 1);
    EXPECT_EQ(locations().ticketFileName(), "/run/user/tkt");
    EXPECT_EQ(defaultTicketFileName(), "/run/user/tkt");

    ::setenv("KRBTKFILE", "", 1);
    // The empty variable is passed over, and the value stored above is still there to be found.
    EXPECT_EQ(defaultTicketFileName(), "/home/user/.tkt4");
}

} // namespace
