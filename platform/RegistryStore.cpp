// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <variant>
#include <vector>

namespace tavro {
namespace {

const QString kRoot = QStringLiteral("software\\vexa\\");

struct Value
{
    QString name;
    std::variant<QString, quint32> data;
};

struct Group
{
    QString name; // empty for the values at the top of the file
    std::vector<Value> values;
};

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
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    KeyLocation location;
    location.fileName = (cut < 0 ? path : path.left(cut)) + QStringLiteral(".conf");
    location.group = cut < 0 ? QString() : path.mid(cut + 1);
    // A file name must stay a plain name inside the store's directory.
    if (location.fileName == QStringLiteral(".conf") || location.fileName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return location;
}

QString unquote(QStringView text, bool* ok)
{
    *ok = false;
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return {};
    QString result;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size() - 1) {
            const QChar next = text[++i];
            c = next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
        }
        result.append(c);
    }
    *ok = true;
    return result;
}

QString quote(const QString& text)
{
    QString result = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            result.append(QLatin1Char('\\')).append(c);
        else if (c == QLatin1Char('\n'))
            result.append(QStringLiteral("\\n"));
        else
            result.append(c);
    }
    return result.append(QLatin1Char('"'));
}

std::vector<Group> parse(const QByteArray& content)
{
    std::vector<Group> groups(1);
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            groups.push_back(Group{line.mid(1, line.size() - 2), {}});
            continue;
        }
        // "name"=value, where the name itself may hold an equals sign.
        bool ok = false;
        qsizetype end = 1;
        while (end < line.size() && (line[end] != QLatin1Char('"') || line[end - 1] == QLatin1Char('\\')))
            ++end;
        if (end + 1 >= line.size() || line[end + 1] != QLatin1Char('='))
            continue;
        const QString name = unquote(QStringView(line).left(end + 1), &ok);
        if (!ok)
            continue;
        const QStringView data = QStringView(line).mid(end + 2);
        if (data.startsWith(QLatin1String("dword:"))) {
            const quint32 number = data.mid(6).toString().toUInt(&ok, 16);
            if (ok)
                groups.back().values.push_back(Value{name, number});
        } else {
            QString text = unquote(data, &ok);
            if (ok)
                groups.back().values.push_back(Value{name, std::move(text)});
        }
    }
    return groups;
}

QByteArray serialise(const std::vector<Group>& groups)
{
    QString out = QStringLiteral("; Tavro settings. Edit while Tavro is not running.\n");
    for (const Group& group : groups) {
        if (!group.name.isEmpty())
            out += QStringLiteral("\n[%1]\n").arg(group.name);
        else if (group.values.empty())
            continue;
        for (const Value& value : group.values) {
            out += quote(value.name) + QLatin1Char('=');
            if (const auto* number = std::get_if<quint32>(&value.data))
                out += QStringLiteral("dword:%1").arg(*number, 8, 16, QLatin1Char('0'));
            else
                out += quote(std::get<QString>(value.data));
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

Group* findGroup(std::vector<Group>& groups, const QString& name)
{
    for (Group& group : groups) {
        if (group.name.compare(name, Qt::CaseInsensitive) == 0)
            return &group;
    }
    return nullptr;
}

const Value* findValue(const Group& group, const QString& name)
{
    for (const Value& value : group.values) {
        if (value.name.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

/// Serialises readers and writers of one file, within this process and between processes.
class FileLock
{
public:
    explicit FileLock(const QString& file, bool exclusive)
    {
        s_mutex.lock();
        const QFileInfo info(file);
        const QByteArray lockPath =
            QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock"));
        m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 && !exclusive)
            m_fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0)
            ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
        s_mutex.unlock();
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    static inline QRecursiveMutex s_mutex;
    int m_fd = -1;
};

std::vector<Group> readFile(const QString& path, bool* exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return std::vector<Group>(1);
    return parse(file.readAll());
}

bool writeFile(const QString& path, const std::vector<Group>& groups)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(serialise(groups));
    return file.commit();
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

template <typename T> std::optional<T> lookup(const QStringList& directories, const QString& key, const QString& name)
{
    const auto location = locate(key);
    if (!location)
        return std::nullopt;
    for (const QString& directory : directories) {
        const QString path = filePath(directory, location->fileName);
        FileLock lock(path, false);
        bool exists = false;
        std::vector<Group> groups = readFile(path, &exists);
        if (!exists)
            continue;
        const Group* group = findGroup(groups, location->group);
        if (!group)
            continue;
        const Value* value = findValue(*group, name);
        if (!value)
            continue;
        if (const T* typed = std::get_if<T>(&value->data))
            return *typed;
        return std::nullopt; // a value of the other type reads as absent, as a typed registry read fails
    }
    return std::nullopt;
}

/// Reads the key's file, lets `change` edit it and writes it back when `change` says so.
template <typename Change>
bool modify(const RegistryStore& store, const QString& key, bool createMissing, Change change)
{
    if (!store.isWritable())
        return false;
    const auto location = locate(key);
    if (!location)
        return false;
    const QString path = store.fileForKey(key);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    FileLock lock(path, true);
    bool exists = false;
    std::vector<Group> groups = readFile(path, &exists);
    if (!exists && !createMissing)
        return true;
    Group* group = findGroup(groups, location->group);
    const bool added = !group;
    if (added) {
        if (!createMissing)
            return true; // nothing there to change
        groups.push_back(Group{location->group, {}});
        group = &groups.back();
    }
    if (!change(*group) && exists && !added)
        return true;
    return writeFile(path, groups);
}

} // namespace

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
        const QString path = filePath(directory, location->fileName);
        FileLock lock(path, false);
        bool exists = false;
        std::vector<Group> groups = readFile(path, &exists);
        if (exists && (location->group.isEmpty() || findGroup(groups, location->group)))
            return true;
    }
    return false;
}

bool RegistryStore::createKey(const QString& key)
{
    return modify(*this, key, true, [](Group&) { return false; });
}

namespace {

template <typename T> bool setValue(const RegistryStore& store, const QString& key, const QString& name, const T& data)
{
    return modify(store, key, true, [&](Group& group) {
        for (Value& value : group.values) {
            if (value.name.compare(name, Qt::CaseInsensitive) == 0) {
                value.data = data;
                return true;
            }
        }
        group.values.push_back(Value{name, data});
        return true;
    });
}

} // namespace

bool RegistryStore::setString(const QString& key, const QString& name, const QString& value)
{
    return setValue(*this, key, name, value);
}

bool RegistryStore::setDword(const QString& key, const QString& name, quint32 value)
{
    return setValue(*this, key, name, value);
}

bool RegistryStore::deleteValue(const QString& key, const QString& name)
{
    return modify(*this, key, false, [&](Group& group) {
        const auto before = group.values.size();
        std::erase_if(group.values,
                      [&](const Value& value) { return value.name.compare(name, Qt::CaseInsensitive) == 0; });
        return group.values.size() != before;
    });
}

} // namespace tavro
