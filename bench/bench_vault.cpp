// The strong format's costs: the key derivation at the limits new records take, and the
// start-up's work after the gate (read the file, check it is compact, list the titles) over
// 10,000 memos in each format, measured side by side in one run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <vector>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "memofile.h"
#include "platform/core/oncores.h"
#include "store/keys.h"
#include "store/listcheck.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/wholefile.h"
#include "support/floors.h"

using namespace memokura;
using namespace memokura::store;
using memofile::filler;

namespace {

constexpr int Memos = 10000;
const QString Password = QStringLiteral("ベンチ用パスワード");

void BM_KeyDerivation(benchmark::State& state)
{
    const crypt::vault::KdfLimits limits = crypt::vault::defaultLimits();
    const std::optional<crypt::vault::Vault> made = crypt::vault::Vault::create(Password, limits);
    for (auto _ : state) {
        const auto opened = crypt::vault::Vault::open(made->record(), Password);
        benchmark::DoNotOptimize(opened.has_value());
    }
    state.counters["opslimit"] = double(limits.opsLimit);
    state.counters["memlimit_MiB"] = double(limits.memLimit >> 20);
}

// A classic file of 10,000 memos, and the same memos in the strong format beside it.
struct TwoFiles {
    QTemporaryDir dir;
    QString classic = dir.path() + "/classic/Memokura.ini";
    QString vault = dir.path() + "/vault/Memokura.ini";

    TwoFiles()
    {
        using crypt::EncryptText;
        QByteArray text =
            "[Memokura]\r\nKey=" + EncryptText(Password, crypt::RecordKey).toLatin1() + "\r\n[List]\r\n";
        for (int n = 0; n < Memos; ++n) {
            text += titleKey(n).toLatin1() + '=' + EncryptText(filler(50, n), Password).toLatin1() + "\r\n";
            text += dataKey(n).toLatin1() + '=' + EncryptText(filler(1000, n), Password).toLatin1() + "\r\n";
        }
        for (const QString& path : {classic, vault}) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(text);
        }
        setIniPath(vault);
        // The derivation is measured on its own above; here it only has to be cheap.
        enableVault(Password, Password, crypt::vault::minimumLimits());
    }
};

double startUpSeconds(const QString& path, const QString& memoKey)
{
    const auto start = std::chrono::steady_clock::now();
    setIniPath(path); // forgets the parsed file: the start-up reads it afresh
    // As the start does: what the list's check finds without a value read, and a compaction
    // only without it.
    if (listCheckFindings().isEmpty())
        compactList();
    const QStringList titles = memofile::liveTitles(memoKey);
    benchmark::DoNotOptimize(titles.size());
    return benchfloor::seconds(std::chrono::steady_clock::now() - start);
}

// What a vault start-up cannot do without beside the classic one's work: each title's stored
// text compared with its digest in the list's check and opened by the vault alone (a base64
// decode and an authenticated decryption), on the threads the store opens titles on. About
// 2 µs a title, most of it libsodium's base64 decoder: at 10,000 titles, on two cores, nearly
// as long as the classic start-up. The stored texts and the check are read before the clock.
struct TitleOpeningFloor {
    const crypt::vault::Vault* vault = openVault(); // of the vault file, in force when made
    listcheck::Digests check = listcheck::current();
    std::vector<QByteArray> stored;
    std::vector<QString> titles;

    TitleOpeningFloor()
    {
        if (!vault)
            qFatal("the floor needs the vault file in force");
        for (int n = 0; n < Memos; ++n)
            stored.push_back(ReadIni(ListSection, titleKey(n)).toLatin1());
    }
    double seconds()
    {
        titles.assign(stored.size(), QString());
        const auto start = std::chrono::steady_clock::now();
        {
            const crypt::vault::Vault::Readable readable(*vault);
            platform::forEachOnCores(
                titles,
                [&](QString& title) {
                    const size_t i = size_t(&title - titles.data());
                    std::optional<QString> opened;
                    if (check.fits(SlotPart::Title, int(i), stored[i]))
                        opened = vault->open(stored[i], crypt::vault::Kind::Title, readable);
                    if (!opened)
                        qFatal("the floor's title %zu did not open", i);
                    title = std::move(*opened);
                },
                VaultTitleThreads);
        }
        return benchfloor::seconds(std::chrono::steady_clock::now() - start);
    }
};

void BM_StartUpVaultBesideClassic(benchmark::State& state)
{
    TwoFiles files;
    TitleOpeningFloor titlesFloor;
    double classicTotal = 0, vaultTotal = 0, floorTotal = 0;
    std::vector<double> ratios, overFloor;
    bool classicFirst = true;
    for (auto _ : state) {
        // In turns, so that neither always starts on what the other left in the caches.
        double c, v;
        if (classicFirst) {
            c = startUpSeconds(files.classic, Password);
            v = startUpSeconds(files.vault, QString());
        } else {
            v = startUpSeconds(files.vault, QString());
            c = startUpSeconds(files.classic, Password);
        }
        classicFirst = !classicFirst;
        const double f = titlesFloor.seconds();
        classicTotal += c;
        vaultTotal += v;
        floorTotal += f;
        ratios.push_back(v / c);
        overFloor.push_back(v / (c + f));
        state.SetIterationTime(c + v);
    }
    const double n = double(state.iterations());
    state.counters["classic_ms"] = classicTotal / n * 1e3;
    state.counters["vault_ms"] = vaultTotal / n * 1e3;
    // The median of the pairs' ratios, as for the other figures: one slowed-down start in a
    // few would move a ratio of the totals.
    state.counters["vault_x_classic"] = benchfloor::median(std::move(ratios));
    state.counters["vault_x_classic_means"] = vaultTotal / classicTotal;
    // Over the classic start-up with the titles' own opening added, as the password change is
    // measured over the write with the re-key added: what the store adds to the cryptography.
    state.counters["titles_floor_ms"] = floorTotal / n * 1e3;
    state.counters["vault_x_classic_and_titles"] = benchfloor::median(std::move(overFloor));
    closeStore();
}

// Deleting the first of 10,000 memos, each file fresh from its copy: the vault's delete also
// moves the list's check down with the memos and renews it.
void BM_DeleteVaultBesideClassic(benchmark::State& state)
{
    TwoFiles files;
    const QString classicCopy = files.dir.path() + "/classic-copy/Memokura.ini";
    const QString vaultCopy = files.dir.path() + "/vault-copy/Memokura.ini";
    QDir().mkpath(QFileInfo(classicCopy).path());
    QDir().mkpath(QFileInfo(vaultCopy).path());
    auto fresh = [](const QString& from, const QString& to) {
        QFile::remove(to);
        QFile::copy(from, to);
        setIniPath(to);
    };
    auto timedDelete = [] {
        const auto start = std::chrono::steady_clock::now();
        const StoreResult deleted = deleteMemo(0);
        const double s = benchfloor::seconds(std::chrono::steady_clock::now() - start);
        if (!deleted)
            qFatal("the delete failed: %s", qPrintable(deleted.reason));
        return s;
    };
    double classicTotal = 0, vaultTotal = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        fresh(files.classic, classicCopy);
        compactList();
        const double c = timedDelete();
        fresh(files.vault, vaultCopy);
        openStore(Password);
        compactList();
        const double v = timedDelete();
        closeStore();
        classicTotal += c;
        vaultTotal += v;
        ratios.push_back(v / c);
        state.SetIterationTime(c + v);
    }
    const double n = double(state.iterations());
    state.counters["classic_ms"] = classicTotal / n * 1e3;
    state.counters["vault_ms"] = vaultTotal / n * 1e3;
    state.counters["vault_x_classic"] = benchfloor::median(std::move(ratios));
}

} // namespace

BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);
// A fixed 31 pairs: left to itself the library stopped after 7 to 13, too few for a median
// that one slowed-down start does not move.
BENCHMARK(BM_StartUpVaultBesideClassic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(BM_DeleteVaultBesideClassic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
