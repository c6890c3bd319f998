/*
 * Builds the key names of memo slots and reads such names back into part and number; both
 * directions use plain decimal digits without leading zeros, so a built name parses back to its
 * own slot.
 */
#include "store/keys.h"

#include <charconv>
#include <cstring>

namespace memokura::store {

SlotKeyName::SlotKeyName(SlotPart part, int slot)
{
    // By hand, not by a formatting call.
    const QByteArrayView prefix = part == SlotPart::Title ? QByteArrayView("Title") : QByteArrayView("Data");
    std::memcpy(m_bytes, prefix.data(), size_t(prefix.size()));
    // There is no terminating zero, only m_size. Five letters and at most eleven characters of a
    // 32-bit int fit the 24 bytes.
    const char* end = std::to_chars(m_bytes + prefix.size(), m_bytes + sizeof m_bytes, slot).ptr;
    m_size = end - m_bytes;
}

QString titleKey(int slot) { return SlotKeyName(SlotPart::Title, slot).text(); }
QString dataKey(int slot) { return SlotKeyName(SlotPart::Data, slot).text(); }

bool parseSlotKey(QByteArrayView name, SlotPart* part, int* slot)
{
    auto startsWith = [&](QByteArrayView lower) {
        // A bare prefix is refused here, so digits below holds at least one character and
        // digits[0] may be read.
        if (name.size() <= lower.size())
            return false;
        for (qsizetype i = 0; i < lower.size(); ++i)
            if ((name[i] | 0x20) != lower[i])
                return false;
        return true;
    };
    QByteArrayView digits;
    if (startsWith("title")) {
        *part = SlotPart::Title;
        digits = name.sliced(5);
    } else if (startsWith("data")) {
        *part = SlotPart::Data;
        digits = name.sliced(4);
    } else {
        return false;
    }
    // Nine digits at most keep n within an int. "Title0" passes, "Title07" does not. By now *part
    // is set even if the name is refused; *slot is set on success alone.
    if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *slot = n;
    return true;
}

} // namespace memokura::store
