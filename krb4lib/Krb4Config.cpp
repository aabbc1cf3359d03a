// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4lib/Krb4Config.h"

#include <fstream>
#include <iterator>

namespace tavro::krb4 {
namespace {

// A fixed ASCII set, independent of the locale. Unlike std::isspace(), it is also defined for
// negative char values, so bytes above 0x7F simply count as parts of words.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char toLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Gives both sides of a comparison one form: "KDC.Example.COM." becomes "kdc.example.com". Just
// one final dot is dropped, and a lone "." stays.
std::string lowerHostName(std::string_view host)
{
    std::string result;
    result.reserve(host.size());
    for (char c : host)
        result.push_back(toLower(c));
    // "host.example.com." is the same host, written fully qualified.
    if (result.size() > 1 && result.back() == '.')
        result.pop_back();
    return result;
}

} // namespace

// An unreadable file gives nullopt, an empty one an empty vector. Blank lines are kept, so index 0
// is the file's real first line, on which localRealm() and kdcHost() rely.
std::optional<std::vector<std::string>> readLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine)
            end = text.size();
        std::size_t stop = end;
        // A CR is dropped only before a LF: "A\r\nB\r" gives "A" and "B\r". A final LF adds no
        // empty line.
        if (!lastLine && stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}

// The words are views into the caller's text and must not outlive it, so the functions below copy
// what they return.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<std::string> localRealm(const std::string& krbConPath)
{
    const auto lines = readLines(krbConPath);
    if (!lines || lines->empty())
        return std::nullopt;
    const auto words = splitWords(lines->front());
    // A blank first line means no local realm, even when host lines follow.
    if (words.empty())
        return std::nullopt;
    return std::string(words.front());
}

// Counts matches from n = 1 in file order and compares the realm with its case. With host lines "R
// a", "S b" and "R c", realm R and n = 2 give "c".
std::optional<std::string> kdcHost(const std::string& krbConPath, const std::string& realm, int n)
{
    if (n < 1)
        return std::nullopt;
    const auto lines = readLines(krbConPath);
    if (!lines)
        return std::nullopt;
    int found = 0;
    // The first line names the default realm and is no host line.
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        if (std::string_view(line).starts_with(kOptionPrefix))
            continue;
        const auto words = splitWords(line);
        // The increment stands last so that only lines with this realm and a host are counted.
        if (words.size() >= 2 && words[0] == realm && ++found == n)
            return std::string(words[1]);
    }
    return std::nullopt;
}

// An exact host entry wins wherever it stands in the list; otherwise the longest matching domain
// does. For "kdc.eu.example.com", "eu.example.com" (14 characters) beats ".example.com" (11
// without its dot).
std::optional<HostMapping> mapHost(const std::vector<std::string>& mappingLines, std::string_view host)
{
    const std::string name = lowerHostName(host);
    if (name.empty())
        return std::nullopt;
    std::optional<HostMapping> best;
    std::size_t bestLength = 0;
    for (const std::string& line : mappingLines) {
        const auto words = splitWords(line);
        if (words.size() < 2)
            continue;
        const std::string entry = lowerHostName(words[0]);
        if (entry == name)
            return HostMapping{std::string(words[1]), std::string(words[0]), HostMapping::Match::Host};
        // A leading dot makes no difference to domain matching, but it keeps the entry from
        // equalling a host name above: ".example.com" does not map "example.com", while
        // "example.com" does. An entry of "." leaves an empty domain, which is skipped.
        const std::string_view domain = entry.starts_with('.') ? std::string_view(entry).substr(1) : entry;
        // The domain must end the name at a label boundary: "example.com" covers
        // "kdc.example.com" but not "badexample.com", and not "example.com" itself.
        if (domain.empty() || name.size() <= domain.size() || !name.ends_with(domain) ||
            name[name.size() - domain.size() - 1] != '.')
            continue;
        // Strictly longer, so the earlier of two equally long domains is kept.
        if (domain.size() > bestLength) {
            bestLength = domain.size();
            best = HostMapping{std::string(words[1]), std::string(words[0]), HostMapping::Match::Domain};
        }
    }
    return best;
}

std::optional<std::string> domainRealm(std::string_view host)
{
    const std::string name = lowerHostName(host);
    const std::size_t dot = name.find('.');
    // Needs something after the first dot: "kdc.example.com" gives "EXAMPLE.COM", while "kdc" and
    // "kdc." give nothing.
    if (dot == std::string::npos || dot + 1 >= name.size())
        return std::nullopt;
    std::string realm;
    for (char c : std::string_view(name).substr(dot + 1))
        realm.push_back(toUpper(c));
    return realm;
}

} // namespace tavro::krb4
