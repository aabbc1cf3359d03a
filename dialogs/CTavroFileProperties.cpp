// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CTavroFileProperties.h"

#include "ui_CTavroFileProperties.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Takes the time to whole milliseconds, dropping the rest: 10 s and 1500000 ns become 10001 ms.
// The text is in local time, in the long format of the default locale.
QString timeText(const struct timespec& time)
{
    // The cast comes before the multiplication, so that the product is formed in 64 bits even
    // where time_t is narrower.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
    return QLocale().toString(when, QLocale::LongFormat);
}

QString kindText(mode_t mode)
{
    // The file type is one field of the mode, not a set of separate flags, so the whole masked
    // field is compared.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return CTavroFileProperties::tr("File");
    case S_IFDIR:
        return CTavroFileProperties::tr("Folder");
    case S_IFLNK:
        return CTavroFileProperties::tr("Symbolic link");
    case S_IFCHR:
        return CTavroFileProperties::tr("Character device");
    case S_IFBLK:
        return CTavroFileProperties::tr("Block device");
    case S_IFIFO:
        return CTavroFileProperties::tr("Pipe");
    case S_IFSOCK:
        return CTavroFileProperties::tr("Socket");
    default:
        return CTavroFileProperties::tr("Unknown");
    }
}

QString sizeText(qint64 size)
{
    const QLocale locale;
    const QString bytes = CTavroFileProperties::tr("%1 bytes").arg(locale.toString(size));
    // Below 1024 the scaled form would also be a plain byte count, so the exact one stands alone;
    // 1536 gives "1.50 KiB (1,536 bytes)" in an English locale.
    if (size < 1024)
        return bytes;
    return CTavroFileProperties::tr("%1 (%2)").arg(locale.formattedDataSize(size), bytes);
}

/// Where a symbolic link points, as it is written in the link.
QString linkTarget(const QByteArray& path, qint64 length)
{
    // Some file systems, such as /proc, report length 0 for a link, hence the fallback of 4095.
    // readlink() adds no terminating null, so the text below is built from the count it returns.
    std::vector<char> buffer(size_t(length > 0 ? length : 4095) + 1);
    const ssize_t read = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (read < 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer.data(), qsizetype(read)));
}

/// The buffer size the system suggests for the user and group database calls.
size_t databaseBufferSize(int name)
{
    // sysconf() returns -1 when the system states no size. The value is a starting size, not an
    // upper limit, so the lookups can still find the buffer too small.
    const long suggested = ::sysconf(name);
    return suggested > 0 ? size_t(suggested) : 16384;
}

} // namespace

CTavroFileProperties::CTavroFileProperties(const QString& path, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CTavroFileProperties>())
{
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);

    m_ui->pathEdit->setText(path);
    // setText() leaves the cursor at the end, which would scroll a long path to its tail.
    m_ui->pathEdit->setCursorPosition(0);
    // The last path component: "/etc/hosts" gives "hosts", while a path ending in a slash gives an
    // empty name.
    setWindowTitle(tr("Properties of %1").arg(path.section(u'/', -1)));

    // A name without a folder would be looked for wherever the program happens to run.
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    // lstat() describes a link itself, so a dangling link still has properties. On this early
    // return hasFile() stays false and only the path and the title have been filled in.
    if (!QDir::isAbsolutePath(path) || ::lstat(name.constData(), &info) != 0)
        return;
    m_hasFile = true;

    m_ui->kindLabel->setText(kindText(info.st_mode));
    const bool isLink = S_ISLNK(info.st_mode);
    m_ui->linkTargetLabel->setVisible(isLink);
    m_ui->linkTargetEdit->setVisible(isLink);
    if (isLink) {
        // For a symbolic link st_size is the length of the target text, which sizes the read
        // buffer.
        m_ui->linkTargetEdit->setText(linkTarget(name, info.st_size));
        m_ui->linkTargetEdit->setCursorPosition(0);
    }
    m_ui->sizeLabel->setText(sizeText(info.st_size));
    m_ui->modifiedLabel->setText(timeText(info.st_mtim));
    m_ui->accessedLabel->setText(timeText(info.st_atim));
    // The status change time also moves when only the owner or the mode changes; it is not the
    // creation time.
    m_ui->changedLabel->setText(timeText(info.st_ctim));
    m_ui->ownerLabel->setText(userText(info.st_uid));
    m_ui->groupLabel->setText(groupText(info.st_gid));
    m_ui->permissionsLabel->setText(permissionsText(info.st_mode));
}

// Defined here, where the Ui class is complete, because the unique_ptr member must be able to
// delete it.
CTavroFileProperties::~CTavroFileProperties() = default;

QString CTavroFileProperties::userText(unsigned id)
{
    // The strings of the entry point into this buffer, so it has to live until the name has been
    // converted.
    std::vector<char> buffer(databaseBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd entry = {};
    struct passwd* found = nullptr;
    // An id without an entry returns 0 with a null result, so both are tested. Errors, a buffer
    // that is too small among them, also end in the bare number.
    if (::getpwuid_r(uid_t(id), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(id);
    return QString::number(id);
}

QString CTavroFileProperties::groupText(unsigned id)
{
    // Holds the group's member list as well as its name, so a large group needs more room than a
    // user entry.
    std::vector<char> buffer(databaseBufferSize(_SC_GETGR_R_SIZE_MAX));
    struct group entry = {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid_t(id), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->gr_name)).arg(id);
    return QString::number(id);
}

// Builds the type letter, then three letters for each class, then the octal mode: 0104755 gives
// "-rwsr-xr-x (4755)".
QString CTavroFileProperties::permissionsText(unsigned mode)
{
    QString text;
    switch (mode & S_IFMT) {
    case S_IFDIR:
        text += u'd';
        break;
    case S_IFLNK:
        text += u'l';
        break;
    case S_IFCHR:
        text += u'c';
        break;
    case S_IFBLK:
        text += u'b';
        break;
    case S_IFIFO:
        text += u'p';
        break;
    case S_IFSOCK:
        text += u's';
        break;
    default:
        text += u'-';
        break;
    }
    // Each class: read, write, and execute with its special bit (set-user-id, set-group-id, sticky).
    const struct
    {
        unsigned read, write, execute, special;
        // A special bit takes over the execute position, and the letter's case keeps the execute
        // bit visible: 01644 ends in "r-T", 01755 in "r-t".
        char16_t withExecute, withoutExecute;
    } classes[] = {{S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, u's', u'S'},
                   {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, u's', u'S'},
                   {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, u't', u'T'}};
    for (const auto& bits : classes) {
        text += (mode & bits.read) ? u'r' : u'-';
        text += (mode & bits.write) ? u'w' : u'-';
        if (mode & bits.special)
            text += (mode & bits.execute) ? bits.withExecute : bits.withoutExecute;
        else
            text += (mode & bits.execute) ? u'x' : u'-';
    }
    // The mask drops the file type, and the padding keeps four octal digits: 0100644 is shown as
    // 0644.
    return QStringLiteral("%1 (%2)").arg(text).arg(mode & 07777, 4, 8, QLatin1Char('0'));
}
