// SPDX-License-Identifier: GPL-2.0-or-later
// The other process of the single-instance tests:
//   tavro-single-instance-peer raise         hands over as a second start would; prints the outcome, exits 0
//                                            when the running instance raised its window (1 not running,
//                                            2 no answer, 3 failed)
//   tavro-single-instance-peer serve         listens as a first instance; prints "listening" (or "refused: "
//                                            and the reason, exit 3), then "raised" for each raise, and ends
//                                            when its standard input closes
//   tavro-single-instance-peer foreign <uid> (root only) connects as user <uid> and asks for a raise; prints
//                                            "answered" or "dropped"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tavro::SingleInstance;

namespace {

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int raise()
{
    QString error;
    switch (SingleInstance::handOver(&error)) {
    case SingleInstance::HandOver::Raised:
        say("raised");
        return 0;
    case SingleInstance::HandOver::NotRunning:
        say("not running");
        return 1;
    case SingleInstance::HandOver::NoAnswer:
        say("no answer");
        return 2;
    case SingleInstance::HandOver::Failed:
        say(qPrintable(QStringLiteral("failed: ") + error));
        return 3;
    }
    return 3;
}

int serve(QCoreApplication& app)
{
    SingleInstance instance;
    QString error;
    if (!instance.listen(&error)) {
        say(qPrintable(QStringLiteral("refused: ") + error));
        return 3;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, [] { say("raised"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    say("listening");
    return app.exec();
}

// The effective user id is what the server sees of its peer; the file-system user id stays root's so that the
// connection still gets through the directory and the socket, which only root may use.
int foreign(uid_t uid)
{
    const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
    if (::seteuid(uid) != 0) {
        std::perror("seteuid");
        return 3;
    }
    ::setfsuid(0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 3;
    }
    const char raise = 'R';
    char answer = 0;
    // The server may drop the connection before it could read the request: then the write fails.
    const bool answered = ::send(fd, &raise, 1, MSG_NOSIGNAL) == 1 && ::read(fd, &answer, 1) == 1;
    ::close(fd);
    say(answered ? "answered" : "dropped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "raise")
        return raise();
    if (mode == "serve")
        return serve(app);
    if (mode == "foreign" && argc > 2)
        return foreign(static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10)));
    std::fputs("usage: tavro-single-instance-peer raise | serve | foreign <uid>\n", stderr);
    return 64;
}
