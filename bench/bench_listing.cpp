// SPDX-License-Identifier: GPL-2.0-or-later
// What listing a cache costs the program: the helper's not_an_API_TavroKRB5GetTickets (and freeing its
// list) on a FILE: cache of 1000 credentials, next to a plain walk of the same cache with MIT's own calls.
// The listing formats every credential and decodes its ticket, so it costs more than the walk, but it
// must stay within twice the walk. Prints both and the ratio, and fails when the ratio is above 2.
#include "interfaces/TavroHelperApi.h"
#include "tests/helper/SyntheticCache.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCredentials = 1000;
constexpr double kAllowedRatio = 2.0;

krb5_context g_context = nullptr;

void fillCache(const QString& cacheName)
{
    const krb5_timestamp now = static_cast<krb5_timestamp>(std::time(nullptr));
    std::vector<tavro::test::SyntheticCredential> credentials;
    credentials.push_back(tavro::test::syntheticCredential(QStringLiteral("krbtgt/BENCH.TEST@BENCH.TEST"), now, now,
                                                           now + 36000, now + 604800,
                                                           TKT_FLG_FORWARDABLE | TKT_FLG_RENEWABLE | TKT_FLG_INITIAL));
    for (int i = 1; i < kCredentials; ++i)
        credentials.push_back(
            tavro::test::syntheticCredential(QStringLiteral("host/server-%1.bench.test@BENCH.TEST").arg(i), now,
                                             now + i, now + 36000, 0, TKT_FLG_FORWARDABLE | TKT_FLG_PRE_AUTH));
    if (const krb5_error_code code = tavro::test::writeSyntheticCache(
            g_context, cacheName, QStringLiteral("bench@BENCH.TEST"), credentials, true)) {
        std::fprintf(stderr, "cannot fill the cache: %s\n", krb5_get_error_message(g_context, code));
        std::exit(2);
    }
}

void HelperListing(benchmark::State& state)
{
    int nodes = 0;
    for (auto _ : state) {
        TicketInfo info;
        TicketList* list = nullptr;
        if (not_an_API_TavroKRB5GetTickets(&info, &list, &g_context) != 0) {
            state.SkipWithError("listing failed");
            break;
        }
        nodes = 0;
        for (TicketList* node = list; node; node = node->next)
            ++nodes;
        not_an_API_TavroFreeTicketList(&list);
        benchmark::DoNotOptimize(info);
    }
    state.counters["credentials"] = nodes;
}

void PlainWalk(benchmark::State& state)
{
    int credentials = 0;
    for (auto _ : state) {
        krb5_ccache cache = nullptr;
        krb5_cc_cursor cursor = nullptr;
        if (krb5_cc_default(g_context, &cache) != 0 || krb5_cc_start_seq_get(g_context, cache, &cursor) != 0) {
            state.SkipWithError("walk failed");
            break;
        }
        credentials = 0;
        krb5_creds creds;
        while (krb5_cc_next_cred(g_context, cache, &cursor, &creds) == 0) {
            ++credentials;
            krb5_free_cred_contents(g_context, &creds);
        }
        krb5_cc_end_seq_get(g_context, cache, &cursor);
        krb5_cc_close(g_context, cache);
    }
    state.counters["credentials"] = credentials;
}

BENCHMARK(HelperListing)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWalk)->Unit(benchmark::kMillisecond);

/// Keeps the time per iteration of each benchmark besides the usual console output.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir directory;
    if (!directory.isValid())
        return 2;
    // A configuration of our own (nothing here talks to a KDC) and a cache nobody else uses.
    const QString config = directory.filePath(QStringLiteral("krb5.conf"));
    {
        std::FILE* file = std::fopen(config.toLocal8Bit().constData(), "w");
        if (!file)
            return 2;
        std::fputs("[libdefaults]\n    default_realm = BENCH.TEST\n    dns_lookup_kdc = false\n"
                   "    dns_lookup_realm = false\n    rdns = false\n    dns_canonicalize_hostname = false\n",
                   file);
        std::fclose(file);
    }
    const QString cache = QStringLiteral("FILE:") + directory.filePath(QStringLiteral("cc"));
    ::setenv("KRB5_CONFIG", config.toLocal8Bit().constData(), 1);
    ::setenv("KRB5CCNAME", cache.toLocal8Bit().constData(), 1);
    if (krb5_init_context(&g_context) != 0)
        return 2;
    fillCache(cache);

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    krb5_free_context(g_context);

    const auto listing = reporter.times.find("HelperListing");
    const auto walk = reporter.times.find("PlainWalk");
    if (listing == reporter.times.end() || walk == reporter.times.end() || walk->second <= 0)
        return 0; // a filter left one of them out: nothing to compare
    const double ratio = listing->second / walk->second;
    std::printf("listing / walk at %d credentials: %.2f (allowed: %.1f)\n", kCredentials, ratio, kAllowedRatio);
    return ratio <= kAllowedRatio ? 0 : 1;
}
