// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-conf: edits the Kerberos 5 configuration without harming it (see tavro-conf --help).
#include "krb5config/ConfCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The arguments are taken as bytes: names and values go into the file exactly as given.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavro-conf"));
    return tavro::krb5config::ConfCommand::run(arguments, stdout, stderr);
}
