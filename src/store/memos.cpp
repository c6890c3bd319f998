#include "store/memos.h"

#include "crypt/modcrypt.h"
#include "store/keys.h"
#include "store/positiontext.h"
#include "store/slotlist.h"

namespace memokura::store {

std::optional<QString> storedPassword()
{
    const QString record = ReadIni(PasswordSection, PasswordKey);
    if (record.isEmpty())
        return std::nullopt;
    return crypt::DecryptText(record, crypt::RecordKey);
}

StoreResult writePasswordRecord(const QString& password)
{
    return WriteIni(PasswordSection, PasswordKey, crypt::EncryptText(password, crypt::RecordKey));
}

StoreResult writeFirstPasswordRecord(const QString& password)
{
    StoreScope scope;
    if (const QString failed = readFailure(); !failed.isEmpty())
        return {StoreResult::Status::Conflict, failed};
    // A volume mounted or a sync finished while the prompt was open: that record stays.
    if (storedPassword())
        return {StoreResult::Status::Conflict,
                QStringLiteral("a password record appeared in the file while the prompt was open")};
    writePasswordRecord(password);
    return scope.commit();
}

QString memoBody(int slot, const QString& memoKey)
{
    return crypt::DecryptText(ReadIni(ListSection, dataKey(slot)), memoKey);
}

StoreResult updateMemo(int slot, const QString& title, const QString& body, const QString& memoKey)
{
    StoreScope scope;
    WriteIni(ListSection, titleKey(slot), crypt::EncryptText(title, memoKey));
    WriteIni(ListSection, dataKey(slot), crypt::EncryptText(body, memoKey));
    return scope.commit();
}

StoreResult addMemo(const QString& title, const QString& body, const QString& memoKey)
{
    StoreScope scope;
    int n = FindFreeSlot();
    if (n < 0)
        return {StoreResult::Status::NoFreeSlot, {}};
    WriteIni(ListSection, dataKey(n), crypt::EncryptText(body, memoKey));
    n = FindFreeSlot();
    WriteIni(ListSection, titleKey(n), crypt::EncryptText(title, memoKey));
    return scope.commit();
}

StoreResult deleteMemo(int slot)
{
    StoreScope scope;
    WriteIni(ListSection, titleKey(slot), DeletedMark);
    WriteIni(ListSection, dataKey(slot), QString());
    PackList();
    return scope.commit();
}

StoreResult compactList()
{
    if (isCompact())
        return {};
    return PackList();
}

std::optional<StoredPosition> storedPosition()
{
    const QString left = ReadIni(LocationSection, LeftKey);
    const QString top = ReadIni(LocationSection, TopKey);
    if (left.isEmpty() || top.isEmpty())
        return std::nullopt;
    return StoredPosition{readPositionNumber(left), readPositionNumber(top)};
}

StoreResult writePosition(float left, float top)
{
    StoreScope scope;
    WriteIni(LocationSection, LeftKey, positionText(left));
    WriteIni(LocationSection, TopKey, positionText(top));
    return scope.commit();
}

} // namespace memokura::store
