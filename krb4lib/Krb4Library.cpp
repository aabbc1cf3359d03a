// SPDX-License-Identifier: GPL-2.0-or-later
// The C interface of libostrel64.so. Only the names of the table are exported; the work is
// done by the Kerberos 4 core that the ticket-helper library shares.

// First, so that the declarations, and with them the definitions below, are visible outside
// the library; everything else stays hidden.
#pragma GCC visibility push(default)
#include "interfaces/Krb4Api.h"
#pragma GCC visibility pop

#include "krb4lib/Krb4Config.h"
#include "krb4lib/Krb4Locations.h"
#include "krb4lib/Krb4TicketFile.h"
#include "platform/CString.h"

#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

using namespace tavro::krb4;
using tavro::copyCut;

namespace {

Q_LOGGING_CATEGORY(lcKrb4, "tavro.krb4")

std::atomic<bool> g_debug{false};
std::atomic<bool> g_apReqDebug{false};

// The ticket-file name chosen with krb_set_tkt_string.
std::mutex g_mutex;
std::optional<std::string> g_ticketFileName;

/**
 * Text the classic calls return a pointer to. Each distinct text is kept once, for the life of the library,
 * so the pointer stays valid whatever other threads ask meanwhile (the calls answer with a handful of names
 * at most). Thread-local buffers would do as well, but a library loaded at run time is better off without
 * thread-local storage of its own.
 */
const char* kept(std::string text)
{
    // Gone only with the library, when nobody can ask it any more.
    static std::mutex mutex;
    static std::set<std::string> texts;
    std::lock_guard lock(mutex);
    return texts.insert(std::move(text)).first->c_str();
}

bool debugging()
{
    return g_debug.load() || g_apReqDebug.load();
}

QString text(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

QString text(const char* s)
{
    return s ? QString::fromLocal8Bit(s) : QStringLiteral("(null)");
}

QString text(const std::optional<std::string>& s)
{
    return s ? text(*s) : QStringLiteral("(none)");
}

QString text(const QString& s)
{
    return s;
}

QString text(int n)
{
    return QString::number(n);
}

/// One diagnostic line of the library, for the program's debug window. The arguments are
/// put in all at once, so a path holding "%1" stays as it is.
template <typename... Args> void diagnose(const char* format, const Args&... args)
{
    if (!debugging())
        return;
    if constexpr (sizeof...(Args) == 0)
        qCDebug(lcKrb4).noquote() << QString::fromLatin1(format);
    else
        qCDebug(lcKrb4).noquote() << QString::fromLatin1(format).arg(text(args)...);
}

int locationCall(const char* call, const std::optional<std::string>& path, char* buffer, size_t* size)
{
    if (!size) {
        diagnose("%1: no size given", call);
        return 0;
    }
    if (!path) {
        copyCut(buffer, *size, std::string());
        diagnose("%1: no location known", call);
        return 0;
    }
    copyCut(buffer, *size, *path);
    *size = path->size() + 1;
    diagnose("%1: %2", call, text(*path));
    return 1;
}

std::string currentTicketFileName()
{
    std::lock_guard lock(g_mutex);
    return g_ticketFileName ? *g_ticketFileName : defaultTicketFileName();
}

std::string ticketFileOrCurrent(const char* ticketFile)
{
    return ticketFile && *ticketFile ? std::string(ticketFile) : currentTicketFileName();
}

const char* ticketFileResult(int result)
{
    switch (result) {
    case 0:
        return "ok";
    case KRB4_TKT_FIL_ACC:
        return "cannot open the ticket file";
    case KRB4_TKT_FIL_FMT:
        return "not a ticket file";
    }
    return "failed";
}

} // namespace

extern "C" {

void set_krb_debug(int on)
{
    const bool was = g_debug.exchange(on != 0);
    if (was || on)
        qCDebug(lcKrb4).noquote() << QStringLiteral("set_krb_debug: %1").arg(on ? "on" : "off");
}

void set_krb_ap_req_debug(int on)
{
    const bool was = g_apReqDebug.exchange(on != 0);
    if (was || on)
        qCDebug(lcKrb4).noquote() << QStringLiteral("set_krb_ap_req_debug: %1").arg(on ? "on" : "off");
}

int krb_get_krbconf2(char* buffer, size_t* size)
{
    return locationCall("krb_get_krbconf2", Krb4Locations().krbConf(), buffer, size);
}

int krb_get_krbrealm2(char* buffer, size_t* size)
{
    return locationCall("krb_get_krbrealm2", Krb4Locations().krbRealms(), buffer, size);
}

const char* tkt_string(void)
{
    const char* name = kept(currentTicketFileName());
    diagnose("tkt_string: %1", text(name));
    return name;
}

void krb_set_tkt_string(const char* name)
{
    {
        std::lock_guard lock(g_mutex);
        if (name && *name)
            g_ticketFileName = name;
        else
            g_ticketFileName.reset();
    }
    diagnose("krb_set_tkt_string: %1", name && *name ? text(name) : QStringLiteral("(default)"));
}

const char* krb_realmofhost(const char* host)
{
    const std::string name = host ? host : "";
    std::optional<std::string> realm;
    QString how;
    if (const auto realmsPath = Krb4Locations().krbRealms()) {
        if (const auto lines = readLines(*realmsPath)) {
            if (const auto mapping = mapHost(*lines, name)) {
                realm = mapping->realm;
                how = QStringLiteral("%1 entry %2 in %3")
                          .arg(mapping->match == HostMapping::Match::Host ? "host" : "domain", text(mapping->entry),
                               text(*realmsPath));
            }
        }
    }
    if (!realm && (realm = domainRealm(name)))
        how = QStringLiteral("the host's domain");
    if (!realm) {
        if (const auto conPath = Krb4Locations().krbConf())
            realm = localRealm(*conPath);
        how = realm ? QStringLiteral("the local realm") : QStringLiteral("no realm known");
    }
    const char* found = kept(realm.value_or(std::string()).substr(0, KRB4_REALM_SIZE - 1));
    diagnose("krb_realmofhost: %1 -> \"%2\" (%3)", text(host), text(found), how);
    return found;
}

int krb_get_lrealm(char* realm, int n)
{
    const auto path = Krb4Locations().krbConf();
    std::optional<std::string> found;
    if (realm && n == 1 && path)
        found = localRealm(*path);
    if (!found) {
        diagnose("krb_get_lrealm: no realm %1 in %2", n, text(path));
        return KRB4_KFAILURE;
    }
    copyCut(realm, KRB4_REALM_SIZE, *found);
    diagnose("krb_get_lrealm: %1 from %2", text(realm), text(path));
    return 0;
}

int krb_get_krbhst(char* host, const char* realm, int n)
{
    const auto path = Krb4Locations().krbConf();
    std::optional<std::string> found;
    if (host && realm && path)
        found = kdcHost(*path, realm, n);
    if (!found) {
        diagnose("krb_get_krbhst: no host %1 of realm %2 in %3", n, text(realm), text(path));
        return KRB4_KFAILURE;
    }
    copyCut(host, KRB4_HOST_SIZE, *found);
    diagnose("krb_get_krbhst: host %1 of realm %2 is %3", n, text(realm), text(host));
    return 0;
}

int tf_init(const char* ticketFile, int mode)
{
    const std::string name = ticketFileOrCurrent(ticketFile);
    // The library only reads ticket files; it never writes tickets of its own.
    if (mode != 0) {
        diagnose("tf_init: %1 mode %2: only reading is supported", text(name), mode);
        return KRB4_TKT_FIL_ACC;
    }
    // The whole file is read and checked, then dropped: nothing asks for its tickets through
    // this library, and their session keys should not linger in memory until tf_close.
    TicketFile file;
    const int result = readTicketFile(name, file);
    diagnose("tf_init: %1: %2", text(name), ticketFileResult(result));
    return result;
}

void tf_close(void)
{
    // tf_init keeps nothing open.
    diagnose("tf_close");
}

int krb_get_tf_realm(const char* ticketFile, char* realm)
{
    const std::string name = ticketFileOrCurrent(ticketFile);
    TicketFile file;
    int result = readTicketFile(name, file);
    // A file without tickets has no realm to give.
    if (result == 0 && file.credentials.empty())
        result = KRB4_TKT_FIL_FMT;
    if (result == 0 && !realm)
        result = KRB4_KFAILURE;
    if (result != 0) {
        diagnose("krb_get_tf_realm: %1: %2", text(name), ticketFileResult(result));
        return result;
    }
    copyCut(realm, KRB4_REALM_SIZE, file.realm());
    diagnose("krb_get_tf_realm: %1: %2", text(name), text(realm));
    return 0;
}

} // extern "C"
