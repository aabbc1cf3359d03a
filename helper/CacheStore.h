// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/Krb5Support.h"

#include <QByteArray>
#include <QString>

#include <krb5/krb5.h>

#include <chrono>
#include <memory>
#include <string>

namespace tavro::helper {

/// What a credentials cache held when an operation looked at it.
struct CacheState
{
    enum class Kind { Absent, Tickets, Unreadable };
    Kind kind = Kind::Absent;
    /// The client principal, as text (Tickets).
    std::string client;
    /// Whether it holds a ticket-granting ticket of the client's realm; the times and flags are that ticket's
    /// (of the one that ends last, should there be several).
    bool hasTgt = false;
    krb5_ticket_times tgtTimes{};
    krb5_flags tgtFlags = 0;
    /// The library's text: why the cache is absent or cannot be read.
    QString problem;
};

/**
 * Whether a cache still holds what an operation started from: nothing, the
 * same unreadable content, or tickets of the same client whose ticket-granting
 * ticket comes from the same initial request. A renewal keeps the initial
 * ticket's authentication time, so tickets that another renewal refreshed in
 * the meantime still count as the same; a new get or a destroy does not.
 */
bool holdsSameTickets(const CacheState& now, const CacheState& then);

/// How a replacement of a cache ended.
struct StoreResult
{
    enum class Kind {
        Stored,    ///< the cache holds the new tickets
        KeptNewer, ///< the cache already held a later renewal of the same tickets, which stays
        Changed,   ///< the cache no longer held what the operation started from: nothing was written
        Failed     ///< the cache could not be locked or written: it holds what it held before
    };
    Kind kind = Kind::Failed;
    /// Why it was not stored (Changed, Failed).
    QString reason;

    bool succeeded() const { return kind == Kind::Stored || kind == Kind::KeptNewer; }
};

/**
 * A credentials cache as Tavro's operations read, replace and destroy it.
 *
 * A cache kept in a file (FILE:, and the FILE: cache of a DIR: collection) is
 * refused when that file is anything but a regular file, so that nothing ever
 * opens a FIFO or a device and waits on it. It is named by the file it leads
 * to: symbolic links and spellings such as "/a/./cc" or "/a//cc" all name one
 * cache, a replacement writes through a symbolic link to its target, and its
 * lock lies beside that target.
 *
 * Tavro's own changes of one cache are serialised by a lock of its own (a
 * lock file beside the cache file, or one in $XDG_RUNTIME_DIR named after the
 * cache for the other types), taken with a bounded wait. Every replacement is
 * atomic: a new file in the same directory renamed over the old one, or
 * krb5_cc_move from a memory cache for the types that keep no file. The cache
 * then holds either the old tickets or the whole new ones.
 */
class CacheStore
{
public:
    /// Whose cache it is; the messages name it so.
    enum class Role { Default, LogonSession };

    /**
     * Opens the default cache (an empty name) or the named one. Null when it
     * cannot be opened or is kept in something other than a regular file;
     * `problem` then says why and `code` gets an error code for it.
     */
    static std::unique_ptr<CacheStore> open(krb5_context context, Role role, const QByteArray& name, QString* problem,
                                            krb5_error_code* code = nullptr);
    ~CacheStore();
    CacheStore(const CacheStore&) = delete;
    CacheStore& operator=(const CacheStore&) = delete;

    /// The cache's full name, "FILE:/home/alice/cc".
    QString displayName() const { return m_displayName; }
    krb5_ccache handle() const { return m_cache.get(); }

    /// Whether both name the same cache: the same file, the same file of a collection, else the same full name.
    bool sameCacheAs(const CacheStore& other) const;

    /**
     * What the cache holds now. With `snapshot`, every entry is first copied
     * into a new memory cache that it gets, and the state is that copy's,
     * so that what an operation goes on with is exactly what it checked.
     */
    CacheState read(Cache* snapshot = nullptr) const;

    /**
     * Replaces the whole cache by `source` (its client and every entry), under
     * the lock, if it still holds what `expected` says (holdsSameTickets). A
     * renewal passes `keepLaterRenewal`: when another renewal of the same
     * tickets got there meanwhile with a ticket that lasts at least as long,
     * that one stays (KeptNewer).
     */
    StoreResult replace(krb5_ccache source, const CacheState& expected, bool keepLaterRenewal = false);

    /// Destroys the cache under the lock: 0, or the error code with `problem` set. The store is of no use afterwards.
    krb5_error_code destroy(QString* problem);

    /// How long an operation waits for another process's lock of the same cache (tests shorten it).
    static void setLockWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds lockWait();

private:
    CacheStore(krb5_context context, Role role);
    QString roleName() const;
    StoreResult writeFile(krb5_ccache source, krb5_principal client);
    StoreResult moveInto(krb5_ccache source, krb5_principal client);
    bool lockPath(std::string* path, QString* problem) const;

    krb5_context m_context;
    Role m_role;
    Cache m_cache;
    QString m_displayName;
    /// Set for a cache kept in a file: that file, with every symbolic link and odd spelling resolved.
    bool m_inFile = false;
    std::string m_path;
    /// What sameCacheAs compares: the file's device and inode, its resolved path while it does not exist, or the
    /// full name.
    std::string m_identity;
};

/**
 * For a cache kept in a file: 0 when that file is a regular file or does not
 * exist; else KRB5_CC_FORMAT, with the reason as the context's message for it.
 */
krb5_error_code refuseIrregularCacheFile(krb5_context context, krb5_ccache cache);

} // namespace tavro::helper
