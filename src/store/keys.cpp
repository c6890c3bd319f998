#include "store/keys.h"

namespace memokura::store {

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

QString titleKey(int slot) { return slotKey(u"Title", slot); }
QString dataKey(int slot) { return slotKey(u"Data", slot); }

} // namespace memokura::store
