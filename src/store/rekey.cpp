#include "store/rekey.h"

#include "crypt/modcrypt.h"
#include "store/settings.h"
#include "store/slotlist.h"

namespace memokura {

bool RewriteMemos(const QString& oldKey, const QString& newKey)
{
    const QString list = QStringLiteral("List");
    StoreScope change;
    int w = 0;
    for (int r = 0; r <= LastSlot; ++r) {
        // Both keys are read before any test, as the walk has always done.
        const QString t = ReadIni(list, TitleKey(r));
        const QString b = ReadIni(list, DataKey(r));
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(list, TitleKey(w), rekeyText(t, oldKey, newKey));
        WriteIni(list, DataKey(w), rekeyText(b, oldKey, newKey));
        ++w;
    }
    // A list with a gap leaves copies under the old password from w up; none may survive.
    for (int k = w; k <= LastSlot; ++k) {
        const QString t = ReadIni(list, TitleKey(k));
        if (t.isEmpty())
            break;
        if (t == DeletedMark)
            continue;
        WriteIni(list, TitleKey(k), DeletedMark);
        WriteIni(list, DataKey(k), QString());
    }
    WriteIni(QStringLiteral("Memokura"), QStringLiteral("Key"), EncryptText(newKey, RecordKey));
    return change.commit();
}

} // namespace memokura
