// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <string.h> // explicit_bzero

namespace tavro {

/// Copies as much of `text` as fits into a buffer of `size` bytes, always ending it with a NUL.
inline void copyCut(char* buffer, std::size_t size, std::string_view text)
{
    if (!buffer || size == 0)
        return;
    const std::size_t count = std::min(text.size(), size - 1);
    if (count > 0)
        std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

/// Overwrites memory that held a secret, in a way the compiler may not leave out.
inline void wipeMemory(void* data, std::size_t size)
{
    if (data && size > 0)
        explicit_bzero(data, size);
}

} // namespace tavro
