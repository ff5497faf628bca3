// Loading the settings file: one key holding many values, as a store with many saved values
// (or a file grown by another tool) gives it. The work should grow with the file: the time
// per value of a large key against a small one is near 1.0.
#include "ratioreporter.h"
#include "settingshive.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using kestravo::platform::SettingsHive;

namespace {

constexpr int SmallCount = 2000;
constexpr int LargeCount = 20000;

// A settings file of one key with count text values, in the form the hive writes.
std::unique_ptr<QTemporaryDir> writeFile(int count, QString &path)
{
    auto folder = std::make_unique<QTemporaryDir>();
    path = folder->filePath(QStringLiteral("settings.json"));
    QJsonArray values;
    for (int i = 0; i < count; ++i) {
        values.append(QJsonObject { { QStringLiteral("name"), QStringLiteral("Value%1").arg(i) },
            { QStringLiteral("type"), QStringLiteral("SZ") },
            { QStringLiteral("data"), QStringLiteral("text of value %1").arg(i) } });
    }
    const QJsonObject key { { QStringLiteral("name"), QStringLiteral("Kestravo") },
        { QStringLiteral("values"), values } };
    const QJsonObject software { { QStringLiteral("name"), QStringLiteral("Software") },
        { QStringLiteral("keys"), QJsonArray { key } } };
    const QJsonObject document { { QStringLiteral("format"),
                                     QStringLiteral("Kestravo settings hive") },
        { QStringLiteral("version"), 1 }, { QStringLiteral("keys"), QJsonArray { software } } };
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(document).toJson());
    return folder;
}

void loadValues(benchmark::State &state, int count)
{
    QString path;
    const auto folder = writeFile(count, path);
    for (auto _ : state) {
        SettingsHive hive(path);
        if (hive.load() != SettingsHive::LoadOutcome::Loaded)
            state.SkipWithError("the file did not load");
        benchmark::DoNotOptimize(hive);
    }
    state.counters["values"] = count;
}

void BM_LoadSmallKey(benchmark::State &state)
{
    loadValues(state, SmallCount);
}
BENCHMARK(BM_LoadSmallKey)->Unit(benchmark::kMillisecond);

void BM_LoadLargeKey(benchmark::State &state)
{
    loadValues(state, LargeCount);
}
BENCHMARK(BM_LoadLargeKey)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double small = times.Time("BM_LoadSmallKey");
        const double large = times.Time("BM_LoadLargeKey");
        if (small > 0 && large > 0)
            std::printf("load time per value, %d values / %d values: %.2f (goal: near 1.0)\n",
                LargeCount, SmallCount, (large / LargeCount) / (small / SmallCount));
    });
}
