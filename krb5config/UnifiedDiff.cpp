// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/UnifiedDiff.h"

#include <QFile>

#include <algorithm>

namespace tavro::krb5config {

namespace {

// Beyond this many differing lines the middle is shown as removed and added whole: the writer never gets near
// it, and it keeps the search's memory small.
constexpr int kMaxEdits = 2000;

// Equality covers the newline flag as well as the bytes. A last line "x" without line end thus
// differs from "x\n" and is shown as removed and added, which is how a change of only the final
// newline becomes visible.
struct TextLine
{
    QByteArray text;
    bool hasNewline = true;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A newline ends a line and does not start another: "a\n" gives one line, "a\nb" gives two with
// the second lacking its newline, and an empty text gives none.
std::vector<TextLine> splitLines(const QByteArray& text)
{
    std::vector<TextLine> lines;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype newline = text.indexOf('\n', from);
        if (newline < 0) {
            lines.push_back({text.mid(from), false});
            break;
        }
        lines.push_back({text.mid(from, newline - from), true});
        from = newline + 1;
    }
    return lines;
}

enum class Step { Keep, Remove, Add };

/// The shortest edit script from a to b (Myers, "An O(ND) difference algorithm"), or nothing past the limit.
bool shortestEdit(const std::vector<TextLine>& a, int aFrom, int aTo, const std::vector<TextLine>& b, int bFrom,
                  int bTo, std::vector<Step>& steps)
{
    const int n = aTo - aFrom;
    const int m = bTo - bFrom;
    // Removing all n lines and adding all m always works, so n + m rounds are enough and only the
    // kMaxEdits cap can make the search fail.
    const int limit = std::min(n + m, kMaxEdits);
    // trace[d] holds the furthest x on each diagonal k in [-d-1, d+1] before round d.
    std::vector<std::vector<int>> trace;
    // v[offset + k] is the furthest x reached on diagonal k = x - y. Diagonals run from -limit to
    // limit and their neighbours are read too, so the offset of limit + 2 keeps every index inside
    // the vector.
    std::vector<int> v(2 * (limit + 2) + 1, 0);
    const int offset = limit + 2;
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        // The way back needs the state each round started from, and v is overwritten in place.
        // Only the 2d + 3 entries that round d can read are copied, so memory grows with the
        // square of the edits.
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        // After d edits k has the same parity as d, so steps of 2 suffice. The neighbours k - 1
        // and k + 1 still hold the values of round d - 1 and are not disturbed by this round's
        // writes.
        for (int k = -d; k <= d; k += 2) {
            // Reaches diagonal k either by adding a line from k + 1, where x stays, or by removing
            // one from k - 1, where x grows by 1, and takes whichever gets further. At the two
            // outer diagonals only one neighbour is usable. Round 0 reads the initial 0 at k = 1
            // and so starts at x = 0.
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                   : v[offset + k - 1] + 1;
            int y = x - k;
            // Equal lines cost no edit, so they are followed as far as they go.
            while (x < n && y < m && a[aFrom + x] == b[bFrom + y]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                // Rounds go up by one edit each, so the first to reach both ends has the fewest.
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;
    std::vector<Step> reversed;
    int x = n;
    int y = m;
    for (int d = found; d >= 0; --d) {
        const std::vector<int>& row = trace[d];
        auto at = [&](int k) { return row[k + d + 1]; };
        const int k = x - y;
        // This must be the same choice as in the search, ties included, made on the values saved
        // before round d. Otherwise the walk back would leave the path that was found.
        const int previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        // Round 0 has no earlier point; the rule above would give k = 1 and a y of -1, so the
        // start is set to 0, 0.
        const int previousX = d == 0 ? 0 : at(previousK);
        const int previousY = d == 0 ? 0 : previousX - previousK;
        // The search made its edit first and then followed equal lines, so going backwards the
        // equal lines come off first.
        while (x > previousX && y > previousY) {
            reversed.push_back(Step::Keep);
            --x;
            --y;
        }
        // If x is already at its previous value only y moved, which is an added line.
        if (d > 0)
            reversed.push_back(x == previousX ? Step::Add : Step::Remove);
        x = previousX;
        y = previousY;
    }
    steps.insert(steps.end(), reversed.rbegin(), reversed.rend());
    return true;
}

QByteArray range(int start, int count)
{
    // A hunk that holds no line of one side names the line before it, as diff does.
    return QByteArray::number(count == 0 ? start - 1 : start) + ',' + QByteArray::number(count);
}

} // namespace

// Strips the common start and end, searches only the middle, then walks the steps with one index
// per text. Together the steps use up each line of both texts exactly once, which keeps the
// unchecked indexing in range.
std::vector<UnifiedDiff::Line> UnifiedDiff::compare(const QByteArray& before, const QByteArray& after)
{
    const std::vector<TextLine> a = splitLines(before);
    const std::vector<TextLine> b = splitLines(after);
    int prefix = 0;
    while (prefix < static_cast<int>(std::min(a.size(), b.size())) && a[prefix] == b[prefix])
        ++prefix;
    int suffix = 0;
    // Taking prefix off the bound keeps a line from being counted at both ends. For "a\na\n"
    // against "a\n" the prefix is 1 and the suffix must stay 0.
    while (suffix < static_cast<int>(std::min(a.size(), b.size())) - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const int aTo = static_cast<int>(a.size()) - suffix;
    const int bTo = static_cast<int>(b.size()) - suffix;

    std::vector<Step> steps(prefix, Step::Keep);
    // A failed search returns before it touches steps, so the fallback can be appended straight
    // after the prefix.
    if (!shortestEdit(a, prefix, aTo, b, prefix, bTo, steps)) {
        steps.insert(steps.end(), aTo - prefix, Step::Remove);
        steps.insert(steps.end(), bTo - prefix, Step::Add);
    }
    steps.insert(steps.end(), suffix, Step::Keep);

    std::vector<Line> lines;
    int i = 0;
    int j = 0;
    for (const Step step : steps) {
        Line line;
        if (step == Step::Keep) {
            line = {' ', a[i].text, a[i].hasNewline, i + 1, j + 1};
            ++i;
            ++j;
        } else if (step == Step::Remove) {
            line = {'-', a[i].text, a[i].hasNewline, i + 1, 0};
            ++i;
        } else {
            line = {'+', b[j].text, b[j].hasNewline, 0, j + 1};
            ++j;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray UnifiedDiff::text(const QByteArray& before, const QByteArray& after, const QString& beforeName,
                             const QString& afterName, int context)
{
    const std::vector<Line> lines = compare(before, after);
    std::vector<int> changed;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].kind != ' ')
            changed.push_back(i);
    }
    if (changed.empty())
        return QByteArray();

    QByteArray out = "--- " + QFile::encodeName(beforeName) + "\n+++ " + QFile::encodeName(afterName) + '\n';
    std::size_t next = 0;
    while (next < changed.size()) {
        const int first = std::max(0, changed[next] - context);
        int last = changed[next];
        // Changes whose context would overlap share a hunk. With context 3, changes at indices 10
        // and 16 both reach index 13, so they are joined.
        while (next + 1 < changed.size() && changed[next + 1] - last <= 2 * context)
            last = changed[++next];
        ++next;
        last = std::min(static_cast<int>(lines.size()) - 1, last + context);

        int oldStart = 0;
        int newStart = 0;
        int oldCount = 0;
        int newCount = 0;
        // The numbers of the lines before the hunk tell where an empty side starts.
        int oldBefore = 0;
        int newBefore = 0;
        for (int i = 0; i < first; ++i) {
            // A comparison adds 1 or 0: a line counts for the old side unless it was added, and
            // for the new side unless it was removed.
            oldBefore += lines[i].kind != '+';
            newBefore += lines[i].kind != '-';
        }
        for (int i = first; i <= last; ++i) {
            oldCount += lines[i].kind != '+';
            newCount += lines[i].kind != '-';
        }
        oldStart = oldBefore + 1;
        newStart = newBefore + 1;
        out += "@@ -" + range(oldStart, oldCount) + " +" + range(newStart, newCount) + " @@\n";
        for (int i = first; i <= last; ++i) {
            out += lines[i].kind + lines[i].text + '\n';
            if (!lines[i].hasNewline)
                out += "\\ No newline at end of file\n";
        }
    }
    return out;
}

} // namespace tavro::krb5config
