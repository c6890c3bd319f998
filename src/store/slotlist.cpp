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

namespace {

// The prefix and the decimal digits, written into one string at once: key names are built
// for every slot of every scan.
QString slotKey(QStringView prefix, int slot)
{
    char16_t digits[12];
    int n = 0;
    unsigned v = slot < 0 ? 0u - unsigned(slot) : unsigned(slot);
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    QString key(prefix.size() + n + (slot < 0 ? 1 : 0), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    for (QChar c : prefix)
        *out++ = c.unicode();
    if (slot < 0)
        *out++ = u'-';
    while (n > 0)
        *out++ = digits[--n];
    return key;
}

} // namespace

QString TitleKey(int slot) { return slotKey(u"Title", slot); }
QString DataKey(int slot) { return slotKey(u"Data", slot); }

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
    RetireSlotsFrom(w);
    return pack.commit();
}

void RetireSlotsFrom(int from)
{
    for (int k = from; k <= LastSlot; ++k) {
        const QString t = title(k);
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(ListSection, TitleKey(k), DeletedMark);
        WriteIni(ListSection, DataKey(k), QString());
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

} // namespace memokura
