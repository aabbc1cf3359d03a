// SPDX-License-Identifier: GPL-2.0-or-later
// What one edit of a 5,000-line krb5.conf costs the configuration writer: the whole save (the file read and
// checked, the library's reading compared with the writer's, the edited tree read back and its differences applied,
// the new file written, synced, read back by the library and renamed), the same without the write, and the
// writer's own reading of the file alone.
#include "krb5config/ConfigDocument.h"
#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileSession.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tavro::krb5config;

namespace {

constexpr int kLines = 5000;

QByteArray bigConfiguration()
{
    QByteArray text = "# a large site's configuration\n[libdefaults]\n\tdefault_realm = R0.EXAMPLE.TEST\n"
                      "\tdns_lookup_kdc = false\n\n[realms]\n";
    int lines = 6;
    int realm = 0;
    for (; lines < kLines * 3 / 4; lines += 6, ++realm) {
        const QByteArray name = "R" + QByteArray::number(realm) + ".EXAMPLE.TEST";
        text += "\t# realm " + QByteArray::number(realm) + "\n\t" + name + " = {\n\t\tkdc = kdc1." + name.toLower() +
                ":88\n\t\tkdc = kdc2." + name.toLower() + "\n\t\tadmin_server = kdc1." + name.toLower() + "\n\t}\n";
    }
    text += "\n[domain_realm]\n";
    lines += 2;
    for (int i = 0; lines < kLines; ++lines, ++i)
        text +=
            "\t.d" + QByteArray::number(i) + ".example.test = R" + QByteArray::number(i % realm) + ".EXAMPLE.TEST\n";
    return text;
}

class BigFile
{
public:
    BigFile()
    {
        m_path = m_dir.filePath(QStringLiteral("krb5.conf"));
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bigConfiguration()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(m_path));
            std::exit(2);
        }
    }
    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

const char* names[] = {"realms", "R7.EXAMPLE.TEST", "kdc", nullptr};

void SaveOneEdit(benchmark::State& state)
{
    BigFile file;
    const ProfileCalls calls = linkedProfileCalls();
    QString error;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(calls, file.path(), &error);
    if (!session) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    bool add = true;
    for (auto _ : state) {
        state.PauseTiming();
        // One edit per save, alternating so that every save has something to write.
        if (add)
            profile_add_relation(session->profile(), names, "kdc3.r7.example.test");
        else
            profile_update_relation(session->profile(), names, "kdc3.r7.example.test", nullptr);
        add = !add;
        state.ResumeTiming();
        const SaveResult result = session->save();
        if (!result.ok) {
            state.SkipWithError(qPrintable(result.message));
            break;
        }
    }
}

void PlanOneEdit(benchmark::State& state)
{
    BigFile file;
    QString error;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(linkedProfileCalls(), file.path(), &error);
    if (!session) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    profile_add_relation(session->profile(), names, "kdc3.r7.example.test");
    for (auto _ : state) {
        const SavePlan plan = session->plan();
        if (!plan.ok) {
            state.SkipWithError(qPrintable(plan.message));
            break;
        }
        benchmark::DoNotOptimize(plan.after.size());
    }
}

void ParseOnly(benchmark::State& state)
{
    const QByteArray text = bigConfiguration();
    for (auto _ : state) {
        const ConfigDocument document = ConfigDocument::parse(text, QStringLiteral("krb5.conf"));
        benchmark::DoNotOptimize(document.lines().size());
    }
}

} // namespace

BENCHMARK(SaveOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(PlanOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
