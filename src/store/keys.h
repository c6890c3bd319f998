#pragma once
#include <QByteArrayView>
#include <QString>

// Every section and key name the settings file holds, and the marks of the memo slots.
namespace memokura::store {

// The password record.
inline const QString PasswordSection = QStringLiteral("Memokura");
inline const QString PasswordKey = QStringLiteral("Key");
// A vault file's keyed check of its list, beside the record, in pieces Check0, Check1, ...:
// a value is at most 80,999 bytes and a list of thousands of memos needs more.
inline QString listCheckKey(int piece) { return QStringLiteral("Check%1").arg(piece); }

// The memo slots: slot N is the pair TitleN, DataN.
constexpr QByteArrayView ListSectionBytes("List");
inline const QString ListSection = QString::fromLatin1(ListSectionBytes);

// The main window's last position, in twips.
inline const QString LocationSection = QStringLiteral("Location");
inline const QString LeftKey = QStringLiteral("Left");
inline const QString TopKey = QStringLiteral("Top");

// What the user set with memokura-tool config; only store/options.cpp reads them.
inline const QString OptionsSection = QStringLiteral("Options");
inline const QString AutoLockKey = QStringLiteral("AutoLockMinutes");
inline const QString ClipboardClearKey = QStringLiteral("ClipboardClearSeconds");

// Slots 0 to 99,999,999 exist; no scan looks beyond.
constexpr int LastSlot = 99'999'999;

// The two keys of a slot.
enum class SlotPart { Title, Data };

// A slot's key name, TitleN or DataN, built on the stack: walks of the list name tens of
// thousands of keys.
class SlotKeyName {
public:
    SlotKeyName(SlotPart part, int slot);
    QByteArrayView view() const { return {m_bytes, m_size}; }
    QString text() const { return QString::fromLatin1(view()); }

private:
    char m_bytes[24];
    qsizetype m_size;
};

QString titleKey(int slot); // "Title" + slot
QString dataKey(int slot); // "Data" + slot
inline QString slotKey(SlotPart part, int slot) { return SlotKeyName(part, slot).text(); }

// Which slot's key a name is, as a lookup of titleKey or dataKey would match it: "Title" or
// "Data" in any letter case, then the number without leading zeros.
bool parseSlotKey(QByteArrayView name, SlotPart* part, int* slot);

// Title of a deleted slot; no cipher text can equal it, the tilde is not in the alphabet.
constexpr QByteArrayView DeletedMarkBytes("~~~~~~~~~~");
inline const QString DeletedMark = QString::fromLatin1(DeletedMarkBytes);

// What a slot is, told from its title as read: an empty title ends the list, the mark is a
// deleted slot, anything else is a memo.
enum class SlotState { End, Deleted, Live };
inline SlotState slotStateOf(QByteArrayView storedTitle)
{
    return storedTitle.isEmpty()          ? SlotState::End
        : storedTitle == DeletedMarkBytes ? SlotState::Deleted
                                          : SlotState::Live;
}
inline SlotState slotStateOf(const QString& storedTitle)
{
    return storedTitle.isEmpty()     ? SlotState::End
        : storedTitle == DeletedMark ? SlotState::Deleted
                                     : SlotState::Live;
}

} // namespace memokura::store
