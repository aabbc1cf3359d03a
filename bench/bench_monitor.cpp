// SPDX-License-Identifier: GPL-2.0-or-later
// What the main window's periodic work costs: one tick of the expiry monitor on a filled snapshot (status panes,
// title and tray tip of the real window included), and one rebuild of the ticket tree ("Update Display") from a
// FILE: cache of 1000 credentials listed by the real helper library. The tick runs once a second on the window
// thread and must stay well under a millisecond; the rebuild runs once a minute and after every ticket command.
#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"
#include "tests/helper/SyntheticCache.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/ExpiryMonitor.h"
#include "view/ViewGlobals.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kCredentials = 1000;

CTavroView* g_view = nullptr;

bool fillCache(const QString& cacheName)
{
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return false;
    const krb5_timestamp now = static_cast<krb5_timestamp>(std::time(nullptr));
    std::vector<tavro::test::SyntheticCredential> credentials;
    credentials.push_back(tavro::test::syntheticCredential(QStringLiteral("krbtgt/BENCH.TEST@BENCH.TEST"), now, now,
                                                           now + 36000, now + 604800,
                                                           TKT_FLG_FORWARDABLE | TKT_FLG_RENEWABLE | TKT_FLG_INITIAL));
    for (int i = 1; i < kCredentials; ++i)
        credentials.push_back(
            tavro::test::syntheticCredential(QStringLiteral("host/server-%1.bench.test@BENCH.TEST").arg(i), now,
                                             now + i, now + 36000, 0, TKT_FLG_FORWARDABLE | TKT_FLG_PRE_AUTH));
    const krb5_error_code code =
        tavro::test::writeSyntheticCache(context, cacheName, QStringLiteral("bench@BENCH.TEST"), credentials, true);
    if (code)
        std::fprintf(stderr, "cannot fill the cache: %s\n", krb5_get_error_message(context, code));
    krb5_free_context(context);
    return code == 0;
}

void MonitorTick(benchmark::State& state)
{
    ExpiryMonitor& monitor = g_view->expiryMonitor();
    for (auto _ : state)
        monitor.ExpiryTick();
    state.counters["krb5 band"] = krb5TimeBand.load();
}

void MonitorTickHidden(benchmark::State& state)
{
    // In the tray the title carries both statuses and the principal.
    WindowHidden = 1;
    ExpiryMonitor& monitor = g_view->expiryMonitor();
    for (auto _ : state)
        monitor.ExpiryTick();
    WindowHidden = 0;
}

void TreeRebuild(benchmark::State& state)
{
    int nodes = 0;
    for (auto _ : state) {
        g_view->OnCommand(ID_UPDATE_DISPLAY);
        nodes = 0;
        for (QTreeWidgetItemIterator item(g_view->tree()); *item; ++item)
            ++nodes;
    }
    state.counters["tree nodes"] = nodes;
}

BENCHMARK(MonitorTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(MonitorTickHidden)->Unit(benchmark::kMicrosecond);
BENCHMARK(TreeRebuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir directory;
    if (!directory.isValid())
        return 2;
    // A configuration, a cache and settings of our own; nothing here talks to a KDC.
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
    ::setenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!fillCache(cache))
        return 2;

    QApplication app(argc, argv);
    if (!BindStartupLibraries(LibraryFiles::installed(), QString(), nullptr)) {
        std::fprintf(stderr, "cannot bind the libraries beside the program\n");
        return 2;
    }
    tavro::Settings settings(tavro::RegistryStore({directory.filePath(QStringLiteral("store"))}, true));
    {
        CMainFrame frame(&settings);
        g_view = new CTavroView(&settings);
        frame.setView(g_view);
        frame.show();
        // The snapshot as the window has it after its first rebuild.
        g_view->OnCommand(ID_UPDATE_DISPLAY);
        if (ticketSnapshot.krb5.state != TICKETS_VALID) {
            std::fprintf(stderr, "the helper library did not list the cache\n");
            return 2;
        }

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_view = nullptr;
    }
    FreeStartupLibraries();
    return 0;
}
