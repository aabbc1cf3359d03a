// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/Sntp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tavro::helper {

namespace {

// Measures how far the local clock is from a time host's clock with a single UDP exchange.
// parseTimeHost turns text into the host and port that querySntp resolves. querySntp then sends a
// request stamped with the local time, waits until a deadline for a reply echoing that stamp, and
// derives the offset from two local and two remote times. Times are computed as Unix seconds in
// doubles, and the conversion functions translate them to and from the 64-bit wire format.
constexpr double kNtpEpochOffset = 2208988800.0; // 1900-01-01 to 1970-01-01
constexpr std::size_t kPacketSize = 48;

double now()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Big-endian, as on the wire: bytes 00 00 00 01 00 00 00 00 give 1 << 32, one second. Eight bytes
// must be readable at `p`.
uint64_t readTimestamp(const unsigned char* p)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

void writeTimestamp(unsigned char* p, uint64_t value)
{
    // Filled from the last byte backwards, so the lowest eight bits land in p[7], the order
    // readTimestamp expects.
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

// Closes the socket on every return path of querySntp; -1 stands for none, so a failed socket() is
// not closed.
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

uint64_t toNtpTimestamp(double unixSeconds)
{
    const double ntp = unixSeconds + kNtpEpochOffset;
    const double whole = std::floor(ntp);
    // The mask lets the seconds wrap when an era ends; fromNtpTimestamp undoes that. Unix time 0.5
    // gives 2208988800 in the upper half and 0x80000000 in the lower.
    const auto seconds = static_cast<uint64_t>(whole) & 0xffffffffu;
    const auto fraction = static_cast<uint64_t>((ntp - whole) * 4294967296.0) & 0xffffffffu;
    return (seconds << 32) | fraction;
}

double fromNtpTimestamp(uint64_t timestamp)
{
    // NTP era 0 ends in 2036; timestamps with the top bit clear belong to era 1 from then on.
    double seconds = static_cast<double>(timestamp >> 32);
    // Seconds 0 thus become 2^32, which is 2085978496 in Unix time (2036), while seconds 2^31 stay
    // in era 0 (1968).
    if (!(timestamp & 0x8000000000000000ull))
        seconds += 4294967296.0;
    return seconds - kNtpEpochOffset + static_cast<double>(timestamp & 0xffffffffu) / 4294967296.0;
}

std::optional<TimeHost> parseTimeHost(const std::string& text)
{
    std::string value = text;
    // The cast matters: isspace is undefined for the negative values a plain char may hold.
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && std::isspace(static_cast<unsigned char>(value[start])))
        ++start;
    value.erase(0, start);
    if (value.empty())
        return std::nullopt;

    TimeHost result;
    if (value.front() == '[') {
        const std::size_t close = value.find(']');
        // A position of 1 means "[]", brackets without an address.
        if (close == std::string::npos || close == 1)
            return std::nullopt;
        result.host = value.substr(1, close - 1);
        const std::string rest = value.substr(close + 1);
        if (!rest.empty()) {
            // After the bracket comes either nothing, which keeps the default port, or a colon
            // with a port: "[::1]:1123" leaves ":1123" here.
            if (rest.front() != ':' || rest.size() == 1)
                return std::nullopt;
            result.port = rest.substr(1);
        }
    } else {
        const std::size_t colon = value.find(':');
        // Exactly one colon separates a port, as in "ntp:1123"; "::1" has two and is taken whole
        // as an address.
        if (colon != std::string::npos && value.find(':', colon + 1) == std::string::npos) {
            result.host = value.substr(0, colon);
            result.port = value.substr(colon + 1);
            if (result.host.empty() || result.port.empty())
                return std::nullopt;
        } else {
            // No colon, or several: a bare IPv6 address.
            result.host = value;
        }
    }
    // strtol alone would also accept a sign, leading blanks or trailing letters.
    for (char c : result.port) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // A number too large for long comes back as LONG_MAX, so the range check refuses it as well.
    const long port = std::strtol(result.port.c_str(), nullptr, 10);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return result;
}

SntpResult querySntp(const TimeHost& host, int timeoutMilliseconds)
{
    SntpResult result;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* addresses = nullptr;
    const int lookup = ::getaddrinfo(host.host.c_str(), host.port.c_str(), &hints, &addresses);
    if (lookup != 0 || !addresses) {
        result.status = SntpResult::Status::NotFound;
        result.detail = ::gai_strerror(lookup);
        return result;
    }

    // Only the first address is asked: a clock sync that walks a list would stretch the wait.
    FileDescriptor socket;
    socket.fd = ::socket(addresses->ai_family, addresses->ai_socktype | SOCK_CLOEXEC, addresses->ai_protocol);
    // Connecting a UDP socket sends nothing. It fixes the peer, so that datagrams from other
    // addresses are not delivered and a refused port is reported as an error.
    const bool connected = socket.fd >= 0 && ::connect(socket.fd, addresses->ai_addr, addresses->ai_addrlen) == 0;
    ::freeaddrinfo(addresses);
    if (!connected) {
        result.status = SntpResult::Status::NoAnswer;
        result.detail = std::strerror(errno);
        return result;
    }

    unsigned char request[kPacketSize] = {};
    request[0] = (0 << 6) | (4 << 3) | 3; // no leap warning, version 4, client
    const double sent = now();
    const uint64_t transmit = toNtpTimestamp(sent);
    // Bytes 40 to 47 are the transmit time. A server copies them to bytes 24 to 31 of its answer,
    // where they are compared below.
    writeTimestamp(request + 40, transmit);
    if (::send(socket.fd, request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
        result.status = SntpResult::Status::NoAnswer;
        result.detail = std::strerror(errno);
        return result;
    }

    const double deadline = sent + timeoutMilliseconds / 1000.0;
    for (;;) {
        // Worked out afresh each round, so that ignored datagrams and signals do not extend the
        // wait. Rounding up turns 0.4 ms into 1 rather than ending early.
        const int left = static_cast<int>(std::ceil((deadline - now()) * 1000.0));
        if (left <= 0) {
            result.status = SntpResult::Status::NoAnswer;
            result.detail = "timed out";
            return result;
        }
        struct pollfd pfd = {socket.fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline check above ends the wait
        unsigned char answer[512];
        const ssize_t size = ::recv(socket.fd, answer, sizeof answer, 0);
        // Taken right after recv, before any checking, so that only the network's delay enters the
        // offset.
        const double received = now();
        if (size < 0) {
            if (errno == EINTR)
                continue;
            // A refused port shows up here as ECONNREFUSED.
            result.status = SntpResult::Status::NoAnswer;
            result.detail = std::strerror(errno);
            return result;
        }
        // An answer to someone else's question (or a forged one) does not echo our transmit time: wait on.
        if (static_cast<std::size_t>(size) < kPacketSize || readTimestamp(answer + 24) != transmit)
            continue;
        const int leap = answer[0] >> 6;
        const int mode = answer[0] & 7;
        const int stratum = answer[1];
        const uint64_t receiveStamp = readTimestamp(answer + 32);
        const uint64_t transmitStamp = readTimestamp(answer + 40);
        // Accepts only a server's answer (mode 4) from a synchronised clock; leap 3 and strata
        // outside 1 to 15 mean there is no usable time.
        if (mode != 4 || leap == 3 || stratum == 0 || stratum > 15 || transmitStamp == 0) {
            result.status = SntpResult::Status::BadAnswer;
            result.detail = stratum == 0 ? "kiss-of-death answer" : "unsynchronised or malformed answer";
            return result;
        }
        const double t2 = fromNtpTimestamp(receiveStamp);
        const double t3 = fromNtpTimestamp(transmitStamp);
        // Equal delays both ways cancel out: sent 100.0, t2 and t3 105.1, received 100.2 give (5.1
        // + 4.9) / 2 = 5.0 seconds to add.
        result.offset = ((t2 - sent) + (t3 - received)) / 2.0;
        result.status = SntpResult::Status::Ok;
        return result;
    }
}

} // namespace tavro::helper
