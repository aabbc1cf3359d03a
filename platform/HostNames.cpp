// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/HostNames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Finds the computer's host name and DNS domain and copies them into the caller's buffer,
// returning 1 for an empty name or an unusable buffer.
int copyName(const std::string& name, char* buffer, int size)
{
    if (!buffer || size <= 0 || name.empty())
        return 1;
    // One byte is kept for the NUL: a size of 4 cuts "example" to "exa".
    const std::size_t length = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return 0;
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

extern "C" int wsh_gethostname(char* buffer, int size)
{
    std::string name = localHostName();
    // Without a dot find() returns npos, and substr() then keeps the whole name.
    name = name.substr(0, name.find('.'));
    return copyName(name, buffer, size);
}

extern "C" int wsh_getdomainname(char* buffer, int size)
{
    const std::string host = localHostName();
    if (host.empty())
        return 1;
    std::string canonical = host;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // If the lookup fails, the host name itself is used, so "pc.example.org" still yields
    // "example.org".
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname)
            canonical = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    const std::size_t dot = canonical.find('.');
    if (dot == std::string::npos)
        return 1;
    std::string domain = canonical.substr(dot + 1);
    // A fully qualified name may end in a dot; "pc." leaves nothing, which copyName() reports as
    // 1.
    while (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    return copyName(domain, buffer, size);
}
