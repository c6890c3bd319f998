#include "store/slotlist.h"

#include "crypt/modcrypt.h"
#include "platform/events.h"
#include "store/settings.h"

namespace memokura {
namespace {

const QString ListSection = QStringLiteral("List");

QString title(int slot) { return ReadIni(ListSection, TitleKey(slot)); }

} // namespace

const QString DeletedMark = QStringLiteral("~~~~~~~~~~");

QString TitleKey(int slot) { return QStringLiteral("Title") + QString::number(slot); }
QString DataKey(int slot) { return QStringLiteral("Data") + QString::number(slot); }

QStringList LiveTitles(const QString& memoKey)
{
    StoreScope scan;
    QStringList titles;
    for (int n = 0; n <= LastSlot; ++n) {
        const QString t = title(n);
        if (t.isEmpty())
            break;
        if (t != DeletedMark)
            titles.append(DecryptText(t, memoKey));
    }
    return titles;
}

bool IsCompact()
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

bool PackList()
{
    DoEvents();
    StoreScope pack;
    // Pass 1: every live memo is written into the next slot to fill, also when that is its own.
    int w = 0;
    for (int r = 0; r <= LastSlot; ++r) {
        const QString t = title(r);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(ListSection, TitleKey(w), t);
        // The body moves as stored bytes: it is never looked at, only moved.
        copyIniValue(ListSection, DataKey(r), DataKey(w));
        ++w;
    }
    // Pass 2: what is still live from w up is a copy that pass 1 has moved down.
    for (int k = w; k <= LastSlot; ++k) {
        const QString t = title(k);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(ListSection, TitleKey(k), DeletedMark);
        WriteIni(ListSection, DataKey(k), QString());
    }
    return pack.commit();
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

} // namespace memokura
