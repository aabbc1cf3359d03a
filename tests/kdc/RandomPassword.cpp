// SPDX-License-Identifier: GPL-2.0-or-later
#include "RandomPassword.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>

namespace tavro::test {

QString randomPassword(int length)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.+,";
    static constexpr unsigned kSize = sizeof kAlphabet - 1;
    // Bytes at or above this would favour the first letters of the alphabet.
    static constexpr unsigned kLimit = 256 - 256 % kSize;

    QString password;
    password.reserve(length);
    while (password.size() < length) {
        uint8_t bytes[64];
        const ssize_t count = ::getrandom(bytes, sizeof bytes, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Without the kernel's generator there is no password worth the name.
            std::fprintf(stderr, "getrandom: %s\n", std::strerror(errno));
            std::abort();
        }
        for (ssize_t i = 0; i < count && password.size() < length; ++i) {
            if (bytes[i] < kLimit)
                password.append(QLatin1Char(kAlphabet[bytes[i] % kSize]));
        }
        ::explicit_bzero(bytes, sizeof bytes);
    }
    return password;
}

} // namespace tavro::test
