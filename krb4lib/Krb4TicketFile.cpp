// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4lib/Krb4TicketFile.h"

#include "platform/CString.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::krb4 {
namespace {

// A real ticket file holds a handful of tickets of at most about 1.4 KB each; anything far
// larger is not one, and reading it whole would only cost memory.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// Lifetime codes 0x80..0xbf: ten hours forty minutes growing by about 6.9 % a step to thirty days.
constexpr int kFirstTableCode = 0x80;
constexpr std::array<int32_t, 64> kLifetimeTable = {
    38400,   41055,   43894,   46929,   50174,   53643,   57352,   61318,   65558,   70091,   74937,   80119,   85658,
    91581,   97914,   104684,  111922,  119661,  127935,  136781,  146239,  156350,  167161,  178720,  191077,  204289,
    218415,  233517,  249664,  266926,  285383,  305116,  326213,  348769,  372885,  398668,  426234,  455705,  487215,
    520904,  556921,  595430,  636601,  680618,  727680,  777995,  831789,  889303,  950794,  1016537, 1086825, 1161973,
    1242318, 1328218, 1420057, 1518247, 1623226, 1735464, 1855462, 1983758, 2120925, 2267576, 2424367, 2592000};
constexpr int64_t kMaxLifetime = 2592000;

/**
 * The bytes of a ticket file, which hold session keys: wiped when they go, and moved to a larger buffer only
 * by copying and wiping the old one, so that the allocator never gets a copy of a key back unwiped. Reserve
 * room for the whole file up front and nothing moves at all.
 */
class KeyBytes
{
public:
    explicit KeyBytes(std::size_t room = 0) { m_bytes.reserve(room); }
    ~KeyBytes() { tavro::wipeMemory(m_bytes.data(), m_bytes.size()); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;

    void append(const void* data, std::size_t count)
    {
        if (count > m_bytes.capacity() - m_bytes.size()) {
            std::vector<unsigned char> larger;
            larger.reserve(std::max(m_bytes.capacity() * 2, m_bytes.size() + count));
            larger.assign(m_bytes.begin(), m_bytes.end());
            tavro::wipeMemory(m_bytes.data(), m_bytes.size());
            m_bytes.swap(larger);
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

/// The bytes of a file being parsed; every read is checked against the end.
class Reader
{
public:
    Reader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }

    /// A NUL-terminated string of at least `minLength` characters whose NUL lies within `maxSize` bytes.
    bool string(std::size_t maxSize, std::size_t minLength, std::string& out)
    {
        const std::size_t window = std::min(maxSize, m_size - m_pos);
        if (window == 0)
            return false;
        const void* nul = std::memchr(m_data + m_pos, '\0', window);
        if (!nul)
            return false;
        const std::size_t length = static_cast<const unsigned char*>(nul) - (m_data + m_pos);
        if (length < minLength)
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length + 1;
        return true;
    }

    bool bytes(void* out, std::size_t count)
    {
        if (m_size - m_pos < count)
            return false;
        if (count)
            std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
        return true;
    }

    bool int32(int32_t& out)
    {
        unsigned char b[4];
        if (!bytes(b, sizeof b))
            return false;
        out = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

class Writer
{
public:
    void string(const std::string& text) { m_bytes.append(text.c_str(), text.size() + 1); }
    void bytes(const unsigned char* data, std::size_t count) { m_bytes.append(data, count); }
    void int32(int32_t value)
    {
        const auto v = static_cast<uint32_t>(value);
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, sizeof b);
    }
    const KeyBytes& data() const { return m_bytes; }

private:
    KeyBytes m_bytes;
};

bool fits(const std::string& text, std::size_t size, std::size_t minLength)
{
    return text.size() >= minLength && text.size() < size && text.find('\0') == std::string::npos;
}

bool validByte(int value)
{
    return value >= 0 && value <= 0xff;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int64_t lifetimeSeconds(int lifetimeCode)
{
    if (lifetimeCode < 0 || lifetimeCode > 0xff)
        return 0;
    if (lifetimeCode < kFirstTableCode)
        return int64_t(lifetimeCode) * 5 * 60;
    const std::size_t index = static_cast<std::size_t>(lifetimeCode - kFirstTableCode);
    return index < kLifetimeTable.size() ? kLifetimeTable[index] : kMaxLifetime;
}

int64_t Credential::endTime() const
{
    if (lifetime == kLifetimeNeverExpires)
        return kNeverDate;
    return int64_t(issueDate) + lifetimeSeconds(lifetime);
}

Credential::~Credential()
{
    tavro::wipeMemory(sessionKey, sizeof sessionKey);
}

std::string TicketFile::realm() const
{
    return credentials.empty() ? std::string() : credentials.front().realm;
}

int parseTicketFile(const unsigned char* data, std::size_t size, TicketFile& out)
{
    TicketFile file;
    Reader in(data, size);
    if (!in.string(kNameSize, 1, file.name) || !in.string(kInstanceSize, 0, file.instance))
        return KRB4_TKT_FIL_FMT;
    // The file simply ends after its last ticket; an end anywhere inside one is a damaged file.
    while (!in.atEnd()) {
        Credential& c = file.credentials.emplace_back();
        int32_t lifetime = 0, kvno = 0, length = 0;
        if (!in.string(kNameSize, 1, c.service) || !in.string(kInstanceSize, 0, c.instance) ||
            !in.string(kRealmSize, 1, c.realm) || !in.bytes(c.sessionKey, sizeof c.sessionKey) || !in.int32(lifetime) ||
            !in.int32(kvno) || !in.int32(length))
            return KRB4_TKT_FIL_FMT;
        if (!validByte(lifetime) || !validByte(kvno) || length < 0 || std::size_t(length) > kMaxTicketLength)
            return KRB4_TKT_FIL_FMT;
        c.lifetime = lifetime;
        c.kvno = kvno;
        c.ticket.resize(static_cast<std::size_t>(length));
        int32_t issued = 0;
        if (!in.bytes(c.ticket.data(), c.ticket.size()) || !in.int32(issued))
            return KRB4_TKT_FIL_FMT;
        c.issueDate = static_cast<uint32_t>(issued);
    }
    out = std::move(file);
    return 0;
}

int readTicketFile(const std::string& path, TicketFile& out)
{
    // No symbolic links and nothing but a regular file of our own: a ticket file planted in
    // /tmp by someone else must not be taken for the user's tickets. O_NONBLOCK keeps a FIFO
    // from hanging the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return KRB4_TKT_FIL_ACC;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != ::getuid() && ::getuid() != 0)) {
        ::close(fd);
        return KRB4_TKT_FIL_ACC;
    }
    // Room for the whole file: a file that grows while it is read is the only one whose bytes move.
    KeyBytes data(std::min(static_cast<std::size_t>(st.st_size), kMaxFileSize));
    int result = 0;
    unsigned char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = KRB4_TKT_FIL_ACC;
            break;
        }
        if (n == 0)
            break;
        if (data.size() + std::size_t(n) > kMaxFileSize) {
            result = KRB4_TKT_FIL_FMT;
            break;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    tavro::wipeMemory(chunk, sizeof chunk);
    if (result == 0)
        result = parseTicketFile(data.data(), data.size(), out);
    return result;
}

int writeTicketFile(const std::string& path, const TicketFile& file)
{
    if (!fits(file.name, kNameSize, 1) || !fits(file.instance, kInstanceSize, 0))
        return KRB4_TKT_FIL_FMT;
    Writer out;
    out.string(file.name);
    out.string(file.instance);
    for (const Credential& c : file.credentials) {
        if (!fits(c.service, kNameSize, 1) || !fits(c.instance, kInstanceSize, 0) || !fits(c.realm, kRealmSize, 1) ||
            !validByte(c.lifetime) || !validByte(c.kvno) || c.ticket.size() > kMaxTicketLength)
            return KRB4_TKT_FIL_FMT;
        out.string(c.service);
        out.string(c.instance);
        out.string(c.realm);
        out.bytes(c.sessionKey, sizeof c.sessionKey);
        out.int32(c.lifetime);
        out.int32(c.kvno);
        out.int32(static_cast<int32_t>(c.ticket.size()));
        out.bytes(c.ticket.data(), c.ticket.size());
        out.int32(static_cast<int32_t>(c.issueDate));
    }

    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return KRB4_TKT_FIL_ACC;
    const bool written =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, out.data().data(), out.data().size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return KRB4_TKT_FIL_ACC;
    }
    return 0;
}

} // namespace tavro::krb4
