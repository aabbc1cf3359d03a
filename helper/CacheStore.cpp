// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/CacheStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::helper {

namespace {

/// The translation context of the store's messages.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(tavro::helper::CacheStore)
};

std::atomic<std::chrono::milliseconds::rep> g_lockWaitMs{10000};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

QString fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return Texts::tr("a directory");
    if (S_ISFIFO(mode))
        return Texts::tr("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Texts::tr("a device");
    if (S_ISSOCK(mode))
        return Texts::tr("a socket");
    return Texts::tr("a special file");
}

/// The file a FILE: cache, or the FILE: cache of a DIR: collection, keeps its tickets in.
bool cacheFile(krb5_context context, krb5_ccache cache, std::string* path)
{
    const char* type = krb5_cc_get_type(context, cache);
    const char* name = krb5_cc_get_name(context, cache);
    if (!type || !name)
        return false;
    if (std::strcmp(type, "FILE") == 0) {
        *path = name;
        return true;
    }
    // A collection's cache is named ":/dir/tkt…" by the file that holds it.
    if (std::strcmp(type, "DIR") == 0 && name[0] == ':') {
        *path = name + 1;
        return true;
    }
    return false;
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/**
 * The file a path leads to: its symbolic links followed (also a last one that
 * leads to nothing yet, where the next store creates the file), its directory
 * canonical. Every name of one cache file gives the same path.
 */
std::string resolveFile(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0)
            break;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : directoryOf(path) + '/' + target;
    }
    char directory[PATH_MAX];
    if (!::realpath(directoryOf(path).c_str(), directory))
        return path;
    const std::string base = baseNameOf(path);
    return std::strcmp(directory, "/") == 0 ? '/' + base : std::string(directory) + '/' + base;
}

/// Where the locks of caches that keep no file of their own go: the session's runtime directory, else one of ours.
bool runtimeLockDirectory(std::string* directory, QString* problem)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        *directory = runtime;
        return true;
    }
    const std::string own = "/tmp/tavro-" + std::to_string(::geteuid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        *problem = Texts::tr("cannot create %1: %2").arg(fromLocal(own), systemError(error));
        return false;
    }
    // Anyone may create names in /tmp: use it only when it is really our private directory.
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        *problem = Texts::tr("%1 is not a directory private to this user").arg(fromLocal(own));
        return false;
    }
    *directory = own;
    return true;
}

/**
 * Tavro's lock of one cache: flock on a lock file, which the holder removes
 * when it is done. Whoever got the lock on a file that is no longer at the
 * path (its holder removed it meanwhile) tries again on the new one.
 */
class CacheLock
{
public:
    static std::unique_ptr<CacheLock> take(const std::string& path, const QString& cacheName, QString* problem)
    {
        const auto wait = std::chrono::milliseconds(g_lockWaitMs.load());
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(2);
        for (;;) {
            // O_NONBLOCK: a FIFO planted at the lock's name must not hold us up either.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
            if (fd < 0) {
                const int error = errno;
                *problem = Texts::tr("cannot create the lock file %1: %2").arg(fromLocal(path), systemError(error));
                return nullptr;
            }
            struct stat held;
            if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
                ::close(fd);
                *problem = Texts::tr("the lock file %1 is not a file of this user").arg(fromLocal(path));
                return nullptr;
            }
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    const int error = errno;
                    *problem = Texts::tr("cannot lock %1: %2").arg(fromLocal(path), systemError(error));
                    ::close(fd);
                    return nullptr;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::close(fd);
                    *problem = Texts::tr("another Tavro is still working on %1 after %2 seconds of waiting; "
                                         "try again later")
                                   .arg(cacheName)
                                   .arg(static_cast<double>(wait.count()) / 1000.0);
                    return nullptr;
                }
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
            }
            struct stat now;
            if (::stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
                return std::unique_ptr<CacheLock>(new CacheLock(path, fd));
            ::close(fd);
        }
    }

    ~CacheLock()
    {
        // Removed while still held: whoever waits on this file finds it gone once it gets it, and starts over.
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    CacheLock(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    std::string m_path;
    int m_fd;
};

/// A name for a temporary file that nobody can guess.
std::string randomSuffix()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(12, 'x');
    for (char& c : suffix)
        c = kLetters[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kLetters - 1))];
    return suffix;
}

/**
 * Why the library could not write a cache file. It reports a write the
 * system cut short as a bare "I/O operation failed"; one more byte at the end
 * of the broken file makes the system say why (file too large, no space left,
 * quota exceeded).
 */
QString writeFailure(krb5_context context, krb5_error_code code, const std::string& path)
{
    if (code == KRB5_CC_IO || code == KRB5_CC_WRITE) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            const char zero = 0;
            const bool refused = ::write(fd, &zero, 1) < 0;
            const int error = errno;
            ::close(fd);
            if (refused)
                return systemError(error);
        }
    }
    return errorMessage(context, code);
}

CacheState readState(krb5_context context, krb5_ccache cache)
{
    CacheState state;
    Principal client(context);
    krb5_error_code code = krb5_cc_get_principal(context, cache, client.out());
    if (code == KRB5_FCC_NOFILE || code == KRB5_CC_NOTFOUND) {
        state.problem = errorMessage(context, code);
        return state;
    }
    auto unreadable = [&](krb5_error_code error) {
        state = CacheState();
        state.kind = CacheState::Kind::Unreadable;
        state.problem = errorMessage(context, error);
        return state;
    };
    if (code != 0)
        return unreadable(code);
    state.kind = CacheState::Kind::Tickets;
    state.client = client.name();

    krb5_cc_cursor cursor = nullptr;
    if ((code = krb5_cc_start_seq_get(context, cache, &cursor)) != 0)
        return unreadable(code);
    krb5_creds creds;
    while ((code = krb5_cc_next_cred(context, cache, &cursor, &creds)) == 0) {
        // Times are unsigned since MIT 1.15, so compare as such past 2038.
        if (isTicketGrantingService(context, creds.server, client.get()->realm) &&
            (!state.hasTgt ||
             static_cast<uint32_t>(creds.times.endtime) > static_cast<uint32_t>(state.tgtTimes.endtime))) {
            state.hasTgt = true;
            state.tgtTimes = creds.times;
            state.tgtFlags = creds.ticket_flags;
        }
        krb5_free_cred_contents(context, &creds);
    }
    krb5_cc_end_seq_get(context, cache, &cursor);
    if (code != KRB5_CC_END)
        return unreadable(code);
    return state;
}

/// What happened to a cache between two readings, for the message of an operation that therefore gave up.
QString describeChange(const CacheState& then, const CacheState& now, const QString& cacheName)
{
    switch (now.kind) {
    case CacheState::Kind::Absent:
        return Texts::tr("the tickets in %1 were destroyed meanwhile").arg(cacheName);
    case CacheState::Kind::Unreadable:
        return Texts::tr("%1 changed meanwhile and cannot be read: %2").arg(cacheName, now.problem);
    case CacheState::Kind::Tickets:
        break;
    }
    if (then.kind != CacheState::Kind::Tickets)
        return Texts::tr("tickets of %1 were stored in %2 meanwhile").arg(fromLocal(now.client), cacheName);
    if (now.client != then.client)
        return Texts::tr("%1 now holds the tickets of %2").arg(cacheName, fromLocal(now.client));
    return Texts::tr("%1 now holds other tickets of %2").arg(cacheName, fromLocal(now.client));
}

} // namespace

bool holdsSameTickets(const CacheState& now, const CacheState& then)
{
    if (now.kind != then.kind)
        return false;
    if (now.kind != CacheState::Kind::Tickets)
        return true;
    if (now.client != then.client || now.hasTgt != then.hasTgt)
        return false;
    return !now.hasTgt || now.tgtTimes.authtime == then.tgtTimes.authtime;
}

krb5_error_code refuseIrregularCacheFile(krb5_context context, krb5_ccache cache)
{
    std::string path;
    struct stat info;
    if (!cacheFile(context, cache, &path) || ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return 0;
    const QString message = Texts::tr("%1 is %2, not a regular file").arg(fromLocal(path), fileKind(info.st_mode));
    krb5_set_error_message(context, KRB5_CC_FORMAT, "%s", message.toLocal8Bit().constData());
    return KRB5_CC_FORMAT;
}

CacheStore::CacheStore(krb5_context context, Role role) : m_context(context), m_role(role), m_cache(context) {}

CacheStore::~CacheStore() = default;

QString CacheStore::roleName() const
{
    return m_role == Role::Default ? Texts::tr("credentials cache") : Texts::tr("logon-session cache");
}

std::unique_ptr<CacheStore> CacheStore::open(krb5_context context, Role role, const QByteArray& name, QString* problem,
                                             krb5_error_code* code)
{
    std::unique_ptr<CacheStore> store(new CacheStore(context, role));
    krb5_error_code error = name.isEmpty() ? krb5_cc_default(context, store->m_cache.out())
                                           : krb5_cc_resolve(context, name.constData(), store->m_cache.out());
    auto fail = [&](krb5_error_code failure, const QString& why) {
        if (code)
            *code = failure;
        *problem = why;
        return nullptr;
    };
    if (error != 0) {
        const char* defaultName = name.isEmpty() ? krb5_cc_default_name(context) : nullptr;
        const QString shown =
            name.isEmpty() ? QString::fromLocal8Bit(defaultName ? defaultName : "") : QString::fromLocal8Bit(name);
        return fail(
            error,
            Texts::tr("The %1 %2 cannot be opened: %3").arg(store->roleName(), shown, errorMessage(context, error)));
    }
    store->m_displayName = QString::fromLocal8Bit(store->m_cache.fullName().c_str());

    std::string path;
    if (!cacheFile(context, store->m_cache.get(), &path)) {
        store->m_identity = "name:" + store->m_cache.fullName();
        return store;
    }
    store->m_inFile = true;
    store->m_path = resolveFile(path);
    struct stat info;
    if (::stat(store->m_path.c_str(), &info) == 0) {
        // A FIFO would block whoever opens it until someone opens its other end; a device is no cache either.
        if (!S_ISREG(info.st_mode))
            return fail(KRB5_CC_FORMAT, Texts::tr("The %1 %2 is %3, not a regular file: Tavro leaves it alone.")
                                            .arg(store->roleName(), store->m_displayName, fileKind(info.st_mode)));
        store->m_identity = "file:" + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
    } else if (errno == ENOENT) {
        store->m_identity = "path:" + store->m_path;
    } else {
        const int error = errno;
        return fail(KRB5_FCC_PERM, Texts::tr("The %1 %2 cannot be examined: %3")
                                       .arg(store->roleName(), store->m_displayName, systemError(error)));
    }
    return store;
}

bool CacheStore::sameCacheAs(const CacheStore& other) const
{
    return m_identity == other.m_identity;
}

CacheState CacheStore::read(Cache* snapshot) const
{
    CacheState state;
    if (!snapshot) {
        state = readState(m_context, m_cache.get());
    } else {
        Principal client(m_context);
        krb5_error_code code = krb5_cc_get_principal(m_context, m_cache.get(), client.out());
        if (code == 0 && (code = krb5_cc_new_unique(m_context, "MEMORY", nullptr, snapshot->out())) == 0 &&
            (code = krb5_cc_initialize(m_context, snapshot->get(), client.get())) == 0 &&
            (code = krb5_cc_copy_creds(m_context, m_cache.get(), snapshot->get())) == 0)
            state = readState(m_context, snapshot->get());
        else
            state.problem = errorMessage(m_context, code);
        if (code != 0 && code != KRB5_FCC_NOFILE && code != KRB5_CC_NOTFOUND)
            state.kind = CacheState::Kind::Unreadable;
    }
    if (state.kind == CacheState::Kind::Unreadable)
        state.problem = Texts::tr("The %1 %2 cannot be read: %3").arg(roleName(), m_displayName, state.problem);
    return state;
}

bool CacheStore::lockPath(std::string* path, QString* problem) const
{
    if (m_inFile) {
        // Beside the file it guards, hidden, and not named "tkt…", which a collection would take for a cache.
        *path = directoryOf(m_path) + "/." + baseNameOf(m_path) + ".tavro-lock";
        return true;
    }
    std::string directory;
    if (!runtimeLockDirectory(&directory, problem))
        return false;
    const QByteArray key =
        QCryptographicHash::hash(QByteArray::fromStdString(m_identity), QCryptographicHash::Sha256).toHex().left(32);
    *path = directory + "/tavro-cache-" + key.toStdString() + ".lock";
    return true;
}

StoreResult CacheStore::replace(krb5_ccache source, const CacheState& expected, bool keepLaterRenewal)
{
    StoreResult result;
    std::string path;
    QString problem;
    if (!lockPath(&path, &problem)) {
        result.reason = problem;
        return result;
    }
    const std::unique_ptr<CacheLock> lock = CacheLock::take(path, m_displayName, &result.reason);
    if (!lock)
        return result;

    const CacheState current = readState(m_context, m_cache.get());
    if (!holdsSameTickets(current, expected)) {
        result.kind = StoreResult::Kind::Changed;
        result.reason = describeChange(expected, current, m_displayName);
        return result;
    }
    const bool renewedMeanwhile = current.hasTgt && expected.hasTgt &&
                                  (current.tgtTimes.starttime != expected.tgtTimes.starttime ||
                                   current.tgtTimes.endtime != expected.tgtTimes.endtime);
    if (keepLaterRenewal && renewedMeanwhile) {
        const CacheState incoming = readState(m_context, source);
        if (incoming.hasTgt &&
            static_cast<uint32_t>(current.tgtTimes.endtime) >= static_cast<uint32_t>(incoming.tgtTimes.endtime)) {
            result.kind = StoreResult::Kind::KeptNewer;
            return result;
        }
    }

    Principal client(m_context);
    if (krb5_error_code code = krb5_cc_get_principal(m_context, source, client.out())) {
        result.reason = errorMessage(m_context, code);
        return result;
    }
    return m_inFile ? writeFile(source, client.get()) : moveInto(source, client.get());
}

StoreResult CacheStore::writeFile(krb5_ccache source, krb5_principal client)
{
    StoreResult result;
    // In the same directory, so that the rename replaces the old file in one step; hidden and not "tkt…".
    const std::string temporary = directoryOf(m_path) + "/." + baseNameOf(m_path) + ".tavro-" + randomSuffix();
    auto fail = [&](const QString& why) {
        ::unlink(temporary.c_str());
        result.reason = why;
        return result;
    };
    {
        // The library creates the file itself, exclusively and with mode 0600.
        Cache written(m_context);
        const std::string name = "FILE:" + temporary;
        krb5_error_code code = krb5_cc_resolve(m_context, name.c_str(), written.out());
        if (code == 0 && (code = krb5_cc_initialize(m_context, written.get(), client)) == 0)
            code = krb5_cc_copy_creds(m_context, source, written.get());
        if (code != 0)
            return fail(
                Texts::tr("cannot write %1: %2").arg(fromLocal(temporary), writeFailure(m_context, code, temporary)));
    }
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return fail(Texts::tr("cannot open %1: %2").arg(fromLocal(temporary), systemError(error)));
    }
    // Written through to the disk before it takes the old file's place, so that a crash leaves one or the other.
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        return fail(Texts::tr("cannot write %1: %2").arg(fromLocal(temporary), systemError(syncError)));
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        return fail(
            Texts::tr("cannot rename %1 to %2: %3").arg(fromLocal(temporary), fromLocal(m_path), systemError(error)));
    }
    // The rename itself reaches the disk with the directory; the new tickets are in place either way.
    const int directory = ::open(directoryOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        ::close(directory);
    }
    result.kind = StoreResult::Kind::Stored;
    return result;
}

StoreResult CacheStore::moveInto(krb5_ccache source, krb5_principal client)
{
    StoreResult result;
    // krb5_cc_move consumes its source: give it a copy.
    Cache copy(m_context);
    krb5_error_code code = krb5_cc_new_unique(m_context, "MEMORY", nullptr, copy.out());
    if (code == 0 && (code = krb5_cc_initialize(m_context, copy.get(), client)) == 0 &&
        (code = krb5_cc_copy_creds(m_context, source, copy.get())) == 0 &&
        (code = krb5_cc_move(m_context, copy.get(), m_cache.get())) == 0) {
        copy.release();
        result.kind = StoreResult::Kind::Stored;
        return result;
    }
    result.reason = Texts::tr("cannot write %1: %2").arg(m_displayName, errorMessage(m_context, code));
    return result;
}

krb5_error_code CacheStore::destroy(QString* problem)
{
    std::string path;
    if (!lockPath(&path, problem))
        return KRB5_CC_IO;
    const std::unique_ptr<CacheLock> lock = CacheLock::take(path, m_displayName, problem);
    if (!lock)
        return EBUSY;
    Cache target(m_context);
    krb5_ccache doomed = m_cache.get();
    const char* type = krb5_cc_get_type(m_context, doomed);
    if (m_inFile && type && std::strcmp(type, "FILE") == 0) {
        // The file a symbolic link leads to holds the tickets; the library would remove only the link.
        const std::string name = "FILE:" + m_path;
        if (krb5_error_code code = krb5_cc_resolve(m_context, name.c_str(), target.out())) {
            *problem = errorMessage(m_context, code);
            return code;
        }
        doomed = target.get();
    }
    const krb5_error_code code = krb5_cc_destroy(m_context, doomed);
    // krb5_cc_destroy closes the handle even when it fails.
    (doomed == target.get() ? target : m_cache).release();
    if (code != 0)
        *problem = errorMessage(m_context, code);
    return code;
}

void CacheStore::setLockWait(std::chrono::milliseconds wait)
{
    g_lockWaitMs = wait.count();
}

std::chrono::milliseconds CacheStore::lockWait()
{
    return std::chrono::milliseconds(g_lockWaitMs.load());
}

} // namespace tavro::helper
