// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>

namespace tavro::helper {

/// Where a time host is asked: a name or address and a port.
struct TimeHost
{
    std::string host;
    std::string port = "123";
};

/// Parses "host", "host:port", "[address]:port" or a bare IPv6 address; nullopt for an empty or malformed text.
std::optional<TimeHost> parseTimeHost(const std::string& text);

struct SntpResult
{
    enum class Status { Ok, NotFound, NoAnswer, BadAnswer };
    Status status = Status::NoAnswer;
    /// Seconds to add to the local clock to reach the host's time.
    double offset = 0;
    /// What went wrong, for the diagnostics (not shown to the user as is).
    std::string detail;
};

/// Asks the host for its time with one SNTP (RFC 4330) request and computes the clock offset.
SntpResult querySntp(const TimeHost& host, int timeoutMilliseconds);

/// NTP's 64-bit timestamp (seconds since 1900 in 32.32 fixed point) of a Unix time, and back.
uint64_t toNtpTimestamp(double unixSeconds);
double fromNtpTimestamp(uint64_t timestamp);

} // namespace tavro::helper
