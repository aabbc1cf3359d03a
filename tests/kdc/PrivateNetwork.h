// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tavro::test {

/**
 * A network of the test process's own: a new network namespace with its
 * loopback up, where the test may add, change and remove addresses and no
 * packet can leave the machine. Everything the process starts afterwards
 * (threads, the KDC, the program, the X server) shares it.
 *
 * Made at static initialisation, before any thread: a thread that runs
 * already when the namespace is made stays in the old one. Making it needs
 * root (CI runs as root).
 */
class PrivateNetwork
{
public:
    /// Enters the namespace; returns whether it worked. Meant for a file-scope initialiser.
    static bool enter();

    /// Empty once the namespace is there; otherwise why it is not.
    static QString error();

    /// Runs the ip tool (found in the system directories) with these arguments; an error text, empty on success.
    static QString ip(const QStringList& arguments);
};

} // namespace tavro::test
