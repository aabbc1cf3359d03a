// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/**
 * Whether a KDC of the user's realm answers, without knowing a password: it
 * asks for tickets of the principal KERBEROS-KDC-PROBE with a random password
 * and counts the refusals only a KDC gives (unknown client, bad or required
 * pre-authentication, ...) as an answer. The realm is that of the default
 * cache's principal, else the default realm. 1 when a KDC answered, else 0.
 *
 * It may wait for the network for half a minute, so it never runs on the
 * window thread; it uses a Kerberos context of its own and takes no lock.
 */
int KdcProbe();
