// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/RegistryStore.h"

#include "platform/RegistryDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tavro {
namespace {

const QString kRoot = QStringLiteral("software\\vexa\\");

/// How long a write waits for another process's write of the same file.
constexpr std::chrono::milliseconds kLockWait{2000};
/// Larger files are refused rather than read into memory; they are no settings file of ours.
constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
/// Parsed files kept in memory: the program's few files and those of the machine.
constexpr std::size_t kCachedFiles = 8;

std::atomic<quint64> g_reads{0};

QString tr(const char* text)
{
    return QCoreApplication::translate("RegistryStore", text);
}

QString systemError(int error)
{
    return qt_error_string(error);
}

QString saveError(const QString& file, int error)
{
    return tr("Cannot save %1: %2.").arg(file, systemError(error));
}

struct KeyLocation
{
    QString fileName; // "Tavro32.conf"
    QString group;    // "Settings", or empty for the top of the file
};

std::optional<KeyLocation> locate(const QString& key)
{
    QString path = key;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (!path.startsWith(kRoot, Qt::CaseInsensitive))
        return std::nullopt;
    path = path.mid(kRoot.size());
    // A key name cannot hold a line break: it would not stay one group header.
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20; }))
        return std::nullopt;
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    KeyLocation location;
    location.fileName = (cut < 0 ? path : path.left(cut)) + QStringLiteral(".conf");
    location.group = cut < 0 ? QString() : path.mid(cut + 1);
    // A file name must stay a plain name inside the store's directory.
    if (location.fileName == QStringLiteral(".conf") || location.fileName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return location;
}

QString directoryOf(const QString& file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : file.left(slash);
}

QString nameOf(const QString& file)
{
    return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
}

/// What identifies one state of a file: a replaced file has another inode, an edited one other times or size.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& status)
{
    auto nanoseconds = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return Identity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                    nanoseconds(status.st_ctim)};
}

/// The parsed files, by path, each with the state of the file it was read from. Shared by all threads.
class DocumentCache
{
public:
    std::shared_ptr<const RegistryDocument> find(const QString& path, const Identity& identity)
    {
        QMutexLocker locker(&m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.path == path) {
                if (!(entry.identity == identity))
                    return nullptr;
                entry.used = ++m_clock;
                return entry.document;
            }
        }
        return nullptr;
    }

    void store(const QString& path, const Identity& identity, std::shared_ptr<const RegistryDocument> document)
    {
        QMutexLocker locker(&m_mutex);
        auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.path == path; });
        if (entry == m_entries.end()) {
            if (m_entries.size() < kCachedFiles) {
                entry = m_entries.insert(m_entries.end(), Entry());
            } else {
                entry = std::min_element(m_entries.begin(), m_entries.end(),
                                         [](const Entry& a, const Entry& b) { return a.used < b.used; });
            }
        }
        *entry = Entry{path, identity, std::move(document), ++m_clock};
    }

    void forget(const QString& path)
    {
        QMutexLocker locker(&m_mutex);
        std::erase_if(m_entries, [&](const Entry& e) { return e.path == path; });
    }

private:
    struct Entry
    {
        QString path;
        Identity identity;
        std::shared_ptr<const RegistryDocument> document;
        quint64 used = 0;
    };
    QMutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_clock = 0;
};

DocumentCache& documentCache()
{
    static DocumentCache cache;
    return cache;
}

/// Whether a report about `path` with this digest is new; each file is reported again only when it changes.
bool firstReport(const QString& path, size_t digest)
{
    static QMutex mutex;
    static QHash<QString, size_t> reported;
    QMutexLocker locker(&mutex);
    const auto it = reported.constFind(path);
    if (it != reported.constEnd() && *it == digest)
        return false;
    if (reported.size() >= 64)
        reported.clear();
    reported.insert(path, digest);
    return digest != 0;
}

void reportProblems(const QString& path, const RegistryDocument& document)
{
    if (!firstReport(path, document.problemDigest()))
        return;
    for (const RegistryDocument::Problem& problem : document.problems()) {
        qWarning().noquote() << tr("%1, line %2, is not understood and is kept as it is: %3")
                                    .arg(path)
                                    .arg(problem.line)
                                    .arg(problem.text);
    }
    const qsizetype more = document.problemCount() - static_cast<qsizetype>(document.problems().size());
    if (more > 0)
        qWarning().noquote()
            << tr("%1: %2 more lines are not understood and are kept as they are.").arg(path).arg(more);
}

struct Loaded
{
    enum State { Missing, Present, Unreadable } state = Missing;
    std::shared_ptr<const RegistryDocument> document;
    QString error;
    struct stat status = {}; // of the file the document was read from
};

Loaded unreadable(const QString& path, const QString& reason)
{
    Loaded loaded;
    loaded.state = Loaded::Unreadable;
    loaded.error = tr("Cannot read %1: %2.").arg(path, reason);
    return loaded;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

/// The parsed file at `path`: from memory while the file is as it was, else read (without any lock: every
/// write replaces the file whole).
Loaded load(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0;; ++attempt) {
        struct stat status = {};
        if (::stat(native.constData(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                documentCache().forget(path);
                return {};
            }
            return unreadable(path, systemError(errno));
        }
        // A pipe or a device would block the reader or never end.
        if (!S_ISREG(status.st_mode))
            return unreadable(path, tr("it is not a regular file"));
        if (status.st_size > kMaxFileSize)
            return unreadable(path, tr("it is larger than %1 MB").arg(kMaxFileSize / (1024 * 1024)));
        if (auto document = documentCache().find(path, identityOf(status)))
            return Loaded{Loaded::Present, std::move(document), QString(), status};

        // O_NONBLOCK: should a pipe have taken the file's place meanwhile, opening it must not wait for a writer.
        const Descriptor file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (file.get() < 0) {
            if (errno == ENOENT && attempt < 2)
                continue; // replaced meanwhile
            return unreadable(path, systemError(errno));
        }
        struct stat opened = {};
        if (::fstat(file.get(), &opened) != 0)
            return unreadable(path, systemError(errno));
        if (!S_ISREG(opened.st_mode))
            return unreadable(path, tr("it is not a regular file"));
        QByteArray content;
        content.reserve(opened.st_size);
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return unreadable(path, systemError(errno));
            if (got == 0)
                break;
            content.append(buffer, got);
            if (content.size() > kMaxFileSize)
                return unreadable(path, tr("it is larger than %1 MB").arg(kMaxFileSize / (1024 * 1024)));
        }
        struct stat after = {};
        if (::fstat(file.get(), &after) != 0)
            return unreadable(path, systemError(errno));
        ++g_reads;
        const bool steady = identityOf(after) == identityOf(opened);
        if (!steady && attempt < 2)
            continue; // written to while we read it: read it again
        auto document = std::make_shared<const RegistryDocument>(std::move(content));
        reportProblems(path, *document);
        if (steady)
            documentCache().store(path, identityOf(after), document);
        return Loaded{Loaded::Present, std::move(document), QString(), after};
    }
}

/// The file a write of `path` replaces: `path` itself, or where its symbolic links lead.
std::optional<QString> resolveLinks(const QString& path, QString* error)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray native = QFile::encodeName(current);
        struct stat status = {};
        if (::lstat(native.constData(), &status) != 0) {
            if (errno == ENOENT)
                return current; // the write creates it, also where a link points to a file not made yet
            *error = saveError(path, errno);
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode))
            return current;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
        if (length < 0) {
            *error = saveError(path, errno);
            return std::nullopt;
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(QLatin1Char('/')) ? next : directoryOf(current) + QLatin1Char('/') + next;
    }
    *error = saveError(path, ELOOP);
    return std::nullopt;
}

QString makeDirectories(const QString& directory)
{
    struct stat status = {};
    const QByteArray native = QFile::encodeName(directory);
    if (::stat(native.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return {};
        return tr("Cannot create the folder %1: %2.").arg(directory, systemError(ENOTDIR));
    }
    if (errno != ENOENT)
        return tr("Cannot create the folder %1: %2.").arg(directory, systemError(errno));
    const QString parent = directoryOf(directory);
    if (parent != directory) {
        if (QString error = makeDirectories(parent); !error.isEmpty())
            return error;
    }
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
        return tr("Cannot create the folder %1: %2.").arg(directory, systemError(errno));
    return {};
}

/// Serialises the read-modify-write of one file: one writer at a time in this process, and between
/// processes through an flock on a lock file beside the file, waited for a bounded time.
class WriteLock
{
public:
    WriteLock() { writers().lock(); }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
        writers().unlock();
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    /// Locks the file `target`; the reason when that fails.
    QString lock(const QString& target)
    {
        const QByteArray lockFile =
            QFile::encodeName(directoryOf(target) + QStringLiteral("/.") + nameOf(target) + QStringLiteral(".lock"));
        m_fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            const int error = errno;
            // Another user's lock file still serves to lock.
            m_fd = ::open(lockFile.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (m_fd < 0)
                return saveError(target, error);
        }
        const QDeadlineTimer deadline(kLockWait);
        for (std::chrono::milliseconds pause{1};; pause = std::min(pause * 2, std::chrono::milliseconds{50})) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return {};
            if (errno != EWOULDBLOCK && errno != EINTR)
                return saveError(target, errno);
            if (deadline.hasExpired())
                return tr("%1 is locked by another process.").arg(target);
            std::this_thread::sleep_for(pause);
        }
    }

private:
    static QMutex& writers()
    {
        static QMutex mutex;
        return mutex;
    }
    int m_fd = -1;
};

/// Replaces `target` with `content` atomically: a temporary file beside it, flushed, renamed over it.
/// The new file keeps the old one's mode and, where the process may, its owner.
QString writeAtomically(const QString& target, const QByteArray& content, const struct stat* old, ino_t* inode)
{
    QByteArray temporary =
        QFile::encodeName(directoryOf(target) + QStringLiteral("/.") + nameOf(target) + QStringLiteral(".XXXXXX"));
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return saveError(target, errno);
    auto fail = [&](int error) {
        ::unlink(temporary.constData());
        return saveError(target, error);
    };
    // Only a privileged process may give the file back to its owner; for any other the new file is its own.
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
        ::fchown(file.get(), old->st_uid, old->st_gid) != 0 && errno != EPERM)
        return fail(errno);
    if (::fchmod(file.get(), old ? old->st_mode & 07777 : 0600) != 0)
        return fail(errno);
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t put = ::write(file.get(), content.constData() + written, content.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return fail(errno);
        written += put;
    }
    struct stat status = {};
    if (::fsync(file.get()) != 0 || ::fstat(file.get(), &status) != 0)
        return fail(errno);
    *inode = status.st_ino;
    if (::close(file.release()) != 0)
        return fail(errno);
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(errno);
    // The rename itself is only durable once the directory is.
    const Descriptor directory(
        ::open(QFile::encodeName(directoryOf(target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

/// The key's file in `directory`: an existing file whose name differs only in letter case counts as the same.
QString filePath(const QString& directory, const QString& fileName)
{
    const QString exact = directory + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(directory).entryList({QStringLiteral("*.conf")}, QDir::Files | QDir::Hidden);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return directory + QLatin1Char('/') + entry;
    }
    return exact;
}

} // namespace

RegistryStore RegistryStore::currentUser()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return RegistryStore({base + QStringLiteral("/Vexa")}, true);
}

RegistryStore RegistryStore::localMachine()
{
    QStringList bases = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    bases.erase(std::remove_if(bases.begin(), bases.end(), [](const QString& d) { return !QDir::isAbsolutePath(d); }),
                bases.end());
    if (bases.isEmpty())
        bases << QStringLiteral("/etc/xdg");
    QStringList directories;
    for (const QString& base : bases)
        directories << base + QStringLiteral("/Vexa");
    return RegistryStore(directories, false);
}

RegistryStore::RegistryStore(QStringList directories, bool writable)
    : m_directories(std::move(directories)), m_writable(writable)
{
}

QString RegistryStore::fileForKey(const QString& key) const
{
    const auto location = locate(key);
    if (!location || m_directories.isEmpty())
        return {};
    return filePath(m_directories.first(), location->fileName);
}

namespace {

/// The file for a lookup; one that cannot be read counts as missing, and is reported once.
Loaded loadForReading(const QString& path)
{
    Loaded loaded = load(path);
    if (loaded.state == Loaded::Unreadable && firstReport(path, qHash(loaded.error) | 1))
        qWarning().noquote() << loaded.error;
    return loaded;
}

template <typename T> std::optional<T> lookup(const QStringList& directories, const QString& key, const QString& name)
{
    const auto location = locate(key);
    if (!location)
        return std::nullopt;
    for (const QString& directory : directories) {
        const Loaded loaded = loadForReading(filePath(directory, location->fileName));
        if (loaded.state != Loaded::Present)
            continue;
        const std::optional<RegistryData> value = loaded.document->value(location->group, name);
        if (!value)
            continue;
        if (const T* typed = std::get_if<T>(&*value))
            return *typed;
        return std::nullopt; // a value of another type reads as absent, as a typed registry read fails
    }
    return std::nullopt;
}

using Edit = std::function<std::optional<QByteArray>(const RegistryDocument& document, const QString& group)>;

/// Reads the key's file under the write lock, lets `edit` change it and writes it back when it changed.
/// Returns the reason of a failure, or nothing.
QString modify(const RegistryStore& store, const QString& key, bool createMissing, const Edit& edit)
{
    if (!store.isWritable())
        return tr("The settings in %1 cannot be changed.").arg(store.directories().join(QStringLiteral(", ")));
    const auto location = locate(key);
    if (!location || store.directories().isEmpty())
        return tr("%1 is not a key of the settings store.").arg(key);
    const QString path = store.fileForKey(key);
    if (!createMissing) {
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return {}; // nothing there to change
    } else if (QString error = makeDirectories(store.directories().first()); !error.isEmpty()) {
        return error;
    }

    QString error;
    const std::optional<QString> target = resolveLinks(path, &error);
    if (!target)
        return error;
    WriteLock lock;
    if (error = lock.lock(*target); !error.isEmpty())
        return error;
    const Loaded loaded = load(path);
    if (loaded.state == Loaded::Unreadable)
        return tr("%1 Nothing was saved; the file is left as it is.").arg(loaded.error);
    const bool exists = loaded.state == Loaded::Present;
    if (!exists && !createMissing)
        return {};
    const RegistryDocument fresh(RegistryDocument::newFile());
    const RegistryDocument& document = exists ? *loaded.document : fresh;
    std::optional<QByteArray> content = edit(document, location->group);
    if (exists && (!content || *content == document.content()))
        return {};
    if (!content)
        content = document.content(); // a key without values yet: the file alone makes it exist

    ino_t written = 0;
    if (error = writeAtomically(*target, *content, exists ? &loaded.status : nullptr, &written); !error.isEmpty())
        return error;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_ino == written)
        documentCache().store(path, identityOf(status), std::make_shared<const RegistryDocument>(std::move(*content)));
    return {};
}

} // namespace

quint64 RegistryStore::readCount()
{
    return g_reads.load();
}

std::optional<QString> RegistryStore::stringValue(const QString& key, const QString& name) const
{
    return lookup<QString>(m_directories, key, name);
}

std::optional<quint32> RegistryStore::dwordValue(const QString& key, const QString& name) const
{
    return lookup<quint32>(m_directories, key, name);
}

bool RegistryStore::keyExists(const QString& key) const
{
    const auto location = locate(key);
    if (!location)
        return false;
    for (const QString& directory : m_directories) {
        const Loaded loaded = loadForReading(filePath(directory, location->fileName));
        if (loaded.state == Loaded::Present && loaded.document->hasGroup(location->group))
            return true;
    }
    return false;
}

bool RegistryStore::createKey(const QString& key)
{
    m_lastError = modify(*this, key, true, [](const RegistryDocument& document, const QString& group) {
        return document.withGroup(group);
    });
    return m_lastError.isEmpty();
}

bool RegistryStore::setString(const QString& key, const QString& name, const QString& value)
{
    m_lastError = modify(*this, key, true, [&](const RegistryDocument& document, const QString& group) {
        return std::optional(document.withValue(group, name, value));
    });
    return m_lastError.isEmpty();
}

bool RegistryStore::setDword(const QString& key, const QString& name, quint32 value)
{
    m_lastError = modify(*this, key, true, [&](const RegistryDocument& document, const QString& group) {
        return std::optional(document.withValue(group, name, value));
    });
    return m_lastError.isEmpty();
}

bool RegistryStore::deleteValue(const QString& key, const QString& name)
{
    m_lastError = modify(*this, key, false, [&](const RegistryDocument& document, const QString& group) {
        return document.withoutValue(group, name);
    });
    return m_lastError.isEmpty();
}

} // namespace tavro
