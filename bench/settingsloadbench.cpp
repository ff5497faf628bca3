// Loading the settings file: one key holding many values, as a store with many saved values
// (or a file grown by another tool) gives it. The work should grow with the file: the time
// per value of a large key against a small one is near 1.0. And one key holding many
// subkeys, in name order as the hive writes them and in reverse, as another tool or a user
// may: the order must not matter (reverse against in order near 1.0).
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
constexpr int SubkeyCount = 100000;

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

void writeDocument(const QString &path, const QJsonObject &kestravo)
{
    const QJsonObject software { { QStringLiteral("name"), QStringLiteral("Software") },
        { QStringLiteral("keys"), QJsonArray { kestravo } } };
    const QJsonObject document { { QStringLiteral("format"),
                                     QStringLiteral("Kestravo settings hive") },
        { QStringLiteral("version"), 1 }, { QStringLiteral("keys"), QJsonArray { software } } };
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(document).toJson());
}

// A settings file of one key with count empty subkeys, in name order or in reverse.
std::unique_ptr<QTemporaryDir> writeSubkeyFile(int count, bool reversed, QString &path)
{
    auto folder = std::make_unique<QTemporaryDir>();
    path = folder->filePath(QStringLiteral("settings.json"));
    QJsonArray keys;
    for (int i = 0; i < count; ++i) {
        const int number = reversed ? count - 1 - i : i;
        keys.append(QJsonObject { { QStringLiteral("name"),
            QStringLiteral("Site%1").arg(number, 6, 10, QLatin1Char('0')) } });
    }
    writeDocument(path,
        QJsonObject { { QStringLiteral("name"), QStringLiteral("Kestravo") },
            { QStringLiteral("keys"), keys } });
    return folder;
}

void loadFile(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        SettingsHive hive(path);
        if (hive.load() != SettingsHive::LoadOutcome::Loaded)
            state.SkipWithError("the file did not load");
        benchmark::DoNotOptimize(hive);
    }
}

void loadValues(benchmark::State &state, int count)
{
    QString path;
    const auto folder = writeFile(count, path);
    loadFile(state, path);
    state.counters["values"] = count;
}

void loadSubkeys(benchmark::State &state, bool reversed)
{
    QString path;
    const auto folder = writeSubkeyFile(SubkeyCount, reversed, path);
    loadFile(state, path);
    state.counters["subkeys"] = SubkeyCount;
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

void BM_LoadSubkeysInOrder(benchmark::State &state)
{
    loadSubkeys(state, false);
}
BENCHMARK(BM_LoadSubkeysInOrder)->Unit(benchmark::kMillisecond);

void BM_LoadSubkeysReversed(benchmark::State &state)
{
    loadSubkeys(state, true);
}
BENCHMARK(BM_LoadSubkeysReversed)->Unit(benchmark::kMillisecond);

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
        const double inOrder = times.Time("BM_LoadSubkeysInOrder");
        const double reversed = times.Time("BM_LoadSubkeysReversed");
        if (inOrder > 0 && reversed > 0)
            std::printf(
                "load time of %d subkeys, reverse order / name order: %.2f (goal: near 1.0)\n",
                SubkeyCount, reversed / inOrder);
    });
}
