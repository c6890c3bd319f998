#pragma once
// Settings files of memos as the program writes them, for the core, offscreen and real-window
// tests and the benchmarks alike: the password record, the slots of the list encrypted under
// a key, the window's place; and a slot read back through the store.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

#include "crypt/modcrypt.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/settings.h"
#include "store/slotlist.h"

namespace memofile {

// A slot as a test means it: plain title and body. A title of DeletedMark is a deleted slot,
// an empty title the end of the list.
struct Memo {
    QString title;
    QString body;
    bool operator==(const Memo&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Memo& m)
{
    return os << "{" << m.title.toStdString() << " | " << m.body.toStdString() << "}";
}

inline Memo deleted() { return {memokura::store::DeletedMark, QString()}; }

// The [Memokura] section: the password encrypted under the record key.
inline QByteArray recordOf(const QString& password)
{
    using namespace memokura::crypt;
    return "[Memokura]\r\nKey=" + EncryptText(password, RecordKey).toLatin1() + "\r\n";
}

// The [List] section: TitleN and DataN of every memo, encrypted under key, from slot 0 up. A
// deleted slot's title is the mark itself.
inline QByteArray listOf(const std::vector<Memo>& memos, const QString& key)
{
    using namespace memokura;
    QByteArray out = "[List]\r\n";
    for (int n = 0; n < int(memos.size()); ++n) {
        const Memo& m = memos[size_t(n)];
        const QByteArray title =
            m.title == store::DeletedMark ? m.title.toLatin1() : crypt::EncryptText(m.title, key).toLatin1();
        out += store::titleKey(n).toLatin1() + "=" + title + "\r\n";
        out += store::dataKey(n).toLatin1() + "=" + crypt::EncryptText(m.body, key).toLatin1() + "\r\n";
    }
    return out;
}

// The [Location] section, in twips.
inline QByteArray locationOf(int leftTwips, int topTwips)
{
    return "[Location]\r\nLeft=" + QByteArray::number(leftTwips) + "\r\nTop=" + QByteArray::number(topTwips)
        + "\r\n";
}

// A file of a run under password: its record and its memos; no list section without memos.
inline QByteArray fileOf(const std::vector<Memo>& memos, const QString& password)
{
    return recordOf(password) + (memos.empty() ? QByteArray() : listOf(memos, password));
}

// Mixed Japanese and ASCII text of a given length; seed varies it between memos.
inline QString filler(int length, int seed)
{
    static const QString pool =
        QStringLiteral("買い物メモ銀行口座の暗証番号ｶﾞｽ料金abcdefghijklmnopqrstuvwxyz0123456789 ");
    QString s;
    s.reserve(length);
    for (int i = 0; i < length; ++i)
        s += pool[(i * 7 + seed * 13) % pool.size()];
    return s;
}

// count memos of filler text, titles of titleLength characters and bodies of bodyLength.
inline std::vector<Memo> fillerMemos(int count, int titleLength, int bodyLength)
{
    std::vector<Memo> memos;
    memos.reserve(size_t(count));
    for (int n = 0; n < count; ++n)
        memos.push_back({filler(titleLength, n), filler(bodyLength, n)});
    return memos;
}

// Slot n as the store reads it now, decrypted under key; a deleted slot reads as
// DeletedMark with its stored body, the end of the list as an empty title.
inline Memo readMemo(int n, const QString& key)
{
    using namespace memokura;
    const QString title = store::ReadIni(QStringLiteral("List"), store::titleKey(n));
    const QString data = store::ReadIni(QStringLiteral("List"), store::dataKey(n));
    if (title == store::DeletedMark)
        return {title, data};
    return {crypt::DecryptText(title, key), crypt::DecryptText(data, key)};
}

// Every slot up to the end of the list.
inline std::vector<Memo> readMemos(const QString& key)
{
    std::vector<Memo> out;
    for (int n = 0; !memokura::store::ReadIni(QStringLiteral("List"), memokura::store::titleKey(n)).isEmpty();
         ++n)
        out.push_back(readMemo(n, key));
    return out;
}

// Decrypted titles of the listed memos in list order, as the title list shows them.
inline QStringList liveTitles(const QString& memoKey)
{
    QStringList titles;
    for (memokura::store::ListEntry& e : memokura::store::listEntries(memoKey))
        titles.append(std::move(e.title));
    return titles;
}

// Body of the memo in slot, decrypted; empty when it does not open.
inline QString memoBody(int slot, const QString& memoKey)
{
    using namespace memokura;
    return store::MemoCodec(memoKey)
        .open(store::ReadIni(store::ListSection, store::dataKey(slot)), crypt::vault::Kind::Body, slot)
        .value_or(QString());
}

// The password the record holds, decrypted.
inline QString storedPassword()
{
    using namespace memokura;
    return crypt::DecryptText(
        store::ReadIni(QStringLiteral("Memokura"), QStringLiteral("Key")), crypt::RecordKey);
}

} // namespace memofile
