#include "store/slotlist.h"

#include "platform/core/events.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/settings.h"

namespace memokura::store {
namespace {

QString title(int slot) { return ReadIni(ListSection, titleKey(slot)); }

} // namespace

const QString DeletedMark = QStringLiteral("~~~~~~~~~~");

QList<ListEntry> listEntries(const QString& memoKey)
{
    StoreScope scan;
    const MemoCodec codec(memoKey);
    QList<ListEntry> entries;
    if (codec.isVault()) {
        // Gathered as stored bytes, then opened together: a start-up opens thousands.
        const QByteArrayView deleted("~~~~~~~~~~");
        std::vector<QByteArrayView> stored;
        for (int n = 0; n <= LastSlot; ++n) {
            QByteArrayView raw;
            if (!readIniAscii(ListSection, titleKey(n), raw))
                raw = "!"; // not ASCII: opens as no vault value does
            if (raw.isEmpty())
                break;
            if (raw != deleted) {
                stored.push_back(raw);
                entries.append({n, QString()});
            }
        }
        const QStringList titles = codec.openVaultTitles(stored);
        for (qsizetype i = 0; i < entries.size(); ++i)
            entries[i].title = titles[i];
        return entries;
    }
    for (int n = 0; n <= LastSlot; ++n) {
        const QString t = title(n);
        if (t.isEmpty())
            break;
        if (t != DeletedMark)
            entries.append({n, codec.open(t, crypt::vault::Kind::Title).value_or(UnreadableTitle)});
    }
    return entries;
}

QStringList liveTitles(const QString& memoKey)
{
    QStringList titles;
    for (ListEntry& e : listEntries(memoKey))
        titles.append(std::move(e.title));
    return titles;
}

bool isCompact()
{
    StoreScope scan;
    bool sawDeleted = false;
    for (int n = 0; n <= LastSlot; ++n) {
        const QString t = title(n);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            sawDeleted = true;
        else if (sawDeleted)
            return false;
    }
    return true;
}

StoreResult PackList()
{
    platform::processPendingEvents();
    StoreScope pack;
    // Pass 1: every live memo is written into the next slot to fill, also when that is its own.
    int w = 0;
    for (int r = 0; r <= LastSlot; ++r) {
        const QString t = title(r);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(ListSection, titleKey(w), t);
        // The body moves as stored bytes: it is never looked at, only moved.
        copyIniValue(ListSection, dataKey(r), dataKey(w));
        ++w;
    }
    // Pass 2: what is still live from w up is a copy that pass 1 has moved down.
    retireSlotsFrom(w);
    return pack.commit();
}

void retireSlotsFrom(int from)
{
    for (int k = from; k <= LastSlot; ++k) {
        const QString t = title(k);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(ListSection, titleKey(k), DeletedMark);
        WriteIni(ListSection, dataKey(k), QString());
    }
}

int FindFreeSlot(int lastSlot)
{
    StoreScope scan;
    for (int n = 0; n <= lastSlot; ++n) {
        const QString t = title(n);
        if (t.isEmpty() || t == DeletedMark)
            return n;
    }
    return -1;
}

} // namespace memokura::store
