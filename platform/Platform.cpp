// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Platform.h"

#include "platform/SharedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <link.h>

namespace tavro {

namespace {

/// The platform names Qt tries, in its order, each without its options ("xcb:foo=1" is "xcb").
QStringList platformCandidates()
{
    QStringList names;
    const QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!named.isEmpty()) {
        for (const QString& entry : named.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            names.append(entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower());
        return names;
    }
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        names.append(QStringLiteral("wayland"));
    names.append(QStringLiteral("xcb"));
    return names;
}

/**
 * A client library of a display server, loaded for one look (so the program does not depend on it). It stays
 * loaded: the platform plugin loads it again anyway once a display is there, and a library that has been
 * unloaded under the process's other threads is nothing to gain.
 */
class ClientLibrary
{
public:
    explicit ClientLibrary(const char* file) : m_handle(loadLibrary(QLatin1String(file))) {}
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    template <typename Function> Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(findSymbol(m_handle, name));
    }

private:
    void* m_handle;
};

/// Whether the X server named by DISPLAY accepts a connection, as Qt's xcb plugin will make it.
bool x11Answers()
{
    struct Connection;
    const ClientLibrary xcb("libxcb.so.1");
    auto* connect = xcb.function<Connection*(const char*, int*)>("xcb_connect");
    auto* hasError = xcb.function<int(Connection*)>("xcb_connection_has_error");
    auto* disconnect = xcb.function<void(Connection*)>("xcb_disconnect");
    if (!connect || !hasError || !disconnect)
        return false;
    // A failed connect hands back an error object rather than null; xcb_disconnect takes either.
    Connection* connection = connect(nullptr, nullptr);
    const bool answered = connection && hasError(connection) == 0;
    disconnect(connection);
    return answered;
}

/// Whether the Wayland compositor of WAYLAND_DISPLAY (or the default socket) accepts a connection.
bool waylandAnswers()
{
    struct Display;
    const ClientLibrary wayland("libwayland-client.so.0");
    auto* connect = wayland.function<Display*(const char*)>("wl_display_connect");
    auto* disconnect = wayland.function<void(Display*)>("wl_display_disconnect");
    if (!connect || !disconnect)
        return false;
    Display* display = connect(nullptr);
    if (!display)
        return false;
    disconnect(display);
    return true;
}

} // namespace

bool hasDisplay(DisplayUse use)
{
    // Qt takes the first platform that starts and aborts when none does.
    for (const QString& name : platformCandidates()) {
        if (name == QLatin1String("xcb")) {
            if (x11Answers())
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (waylandAnswers())
                return true;
        } else if (name == QLatin1String("offscreen") || name.startsWith(QLatin1String("minimal"))) {
            // Nobody sees these: a message box there would wait for ever.
            return use == DisplayUse::Window;
        } else {
            // A frame buffer, VNC and the like: whoever names one has it.
            return true;
        }
    }
    return false;
}

QString programPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString programLibraryDirectory()
{
    const QDir bin = QFileInfo(programPath()).absoluteDir();
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/tavro")));
}

QString programHelpDirectory()
{
    const QDir bin = QFileInfo(programPath()).absoluteDir();
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/tavro/help")));
}

QStringList loadedModules()
{
    QStringList modules;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* list = static_cast<QStringList*>(data);
            if (info->dlpi_name && info->dlpi_name[0])
                list->append(QFile::decodeName(info->dlpi_name));
            return 0;
        },
        &modules);
    // The program itself is the entry without a name.
    modules.prepend(programPath());
    modules.removeDuplicates();
    return modules;
}

} // namespace tavro
