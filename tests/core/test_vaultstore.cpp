// The store operations over a file of the strong format, and the conversions both ways.
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "filemode.h"
#include "memofile.h"
#include "rearranged.h"
#include "rowname.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/rekey.h"
#include "store/seenfiles.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/wholefile.h"
#include "tempini.h"

#include <QFile>
#include <QFileInfo>

using namespace memokura;
using namespace memokura::store;
using crypt::vault::minimumLimits;

namespace {

// The space at index 2 matters: ClassicCheckNamesValuesThatAreNoValidText builds a damaged group
// around it.
const QString Classic = QStringLiteral("従来 pw");
const QString Strong = QStringLiteral("強い pw");

// A classic file: record, memos in slots 0 up, then `deleted` slots marked deleted.
QByteArray classicFile(const std::vector<MemoText>& memos, int deleted = 0)
{
    using crypt::EncryptText;
    // Composes the bytes directly instead of saving through the store, so the starting file does
    // not depend on the operations under test. The record is encrypted under RecordKey, the memos
    // under the password itself.
    QByteArray out =
        "[Memokura]\r\nKey=" + EncryptText(Classic, crypt::RecordKey).toLatin1() + "\r\n[List]\r\n";
    // Counts on through both loops: three memos and two deleted slots fill slots 0 to 2 and then 3
    // and 4.
    int n = 0;
    for (const MemoText& m : memos) {
        out += titleKey(n).toLatin1() + "=" + EncryptText(m.title, Classic).toLatin1() + "\r\n";
        out += dataKey(n).toLatin1() + "=" + EncryptText(m.body, Classic).toLatin1() + "\r\n";
        ++n;
    }
    for (int i = 0; i < deleted; ++i, ++n)
        out += titleKey(n).toLatin1() + "=~~~~~~~~~~\r\n" + dataKey(n).toLatin1() + "=\r\n";
    return out;
}

// Chosen for what is easily lost: line breaks, full-width and half-width characters, an empty
// body, a title of tildes alone that must not pass for a deleted slot, and characters with a
// meaning in INI files. The classic format can store all of them, which the conversion back needs.
const std::vector<MemoText> Memos = {
    {QStringLiteral("銀行"), QStringLiteral("口座 123-4567\r\n暗証 ９９９９")},
    {QStringLiteral("ﾒｰﾙ"), QString()},
    {QStringLiteral("~~~~~~~~~"), QStringLiteral("= ; [x] \"q\" 'a'")},
};

// The store keeps its path and an opened vault's key outside this class. Each test therefore gets
// its own file, and closing the store afterwards keeps its key from reaching the next test.
class VaultStore : public ::testing::Test {
protected:
    void TearDown() override { closeStore(); }

    // The classic file turned into a vault file under Strong, then closed as after a run.
    void makeVault(const std::vector<MemoText>& memos, int deleted = 0)
    {
        ini.write(classicFile(memos, deleted));
        ASSERT_TRUE(enableVault(Classic, Strong, minimumLimits()));
        // No key is held after this, so a test must call openStore before any memo can be read or
        // written.
        closeStore();
    }

    std::vector<MemoText> memosUnder(const QString& key) const
    {
        // The key is the password for a classic file and an empty string for a vault file, whose
        // real key the store holds.
        const AllMemos all = readAllMemos(key);
        EXPECT_TRUE(all.result) << all.result.reason.toStdString();
        return all.memos;
    }

    // Damages one stored value: one base64 character replaced by another.
    void flip(const QString& key)
    {
        // Changes the eleventh character, so the value must be at least that long. This includes
        // the sealed form of an empty body, which one test damages.
        QString v = ReadIni(ListSection, key);
        v[10] = v[10] == u'A' ? u'B' : u'A';
        ASSERT_TRUE(WriteIni(ListSection, key, v));
    }

    // Making a TempIni points the store at its file. A test that makes another one has to call
    // setIniPath to get back to this one.
    TempIni ini;
};

TEST_F(VaultStore, ClassicToVaultAndBackGivesTheSameMemosAndPassword)
{
    makeVault(Memos, 2);
    EXPECT_EQ(fileFormat(), Format::Vault);
    EXPECT_FALSE(storedPassword()) << "a vault file keeps no password";
    // Searches the raw bytes of the file, since reading through the store would only show what the
    // store gives out.
    const QByteArray vaultBytes = ini.bytes();
    EXPECT_FALSE(vaultBytes.contains(Memos[0].title.toUtf8()));
    EXPECT_FALSE(vaultBytes.contains(Memos[0].body.toUtf8()));

    const std::optional<QString> key = openStore(Strong);
    // An empty string inside the optional is success for a vault file, and only an optional
    // without a value is a refusal. Testing the string for emptiness would confuse the two.
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isEmpty()) << "the vault's key stays in the store";
    EXPECT_EQ(memosUnder(*key), Memos);
    EXPECT_EQ(ReadIni(ListSection, titleKey(3)), DeletedMark) << "deleted slots stay deleted";

    ASSERT_TRUE(disableVault(Strong));
    EXPECT_EQ(fileFormat(), Format::Classic);
    // The classic record now holds the password given to disableVault, not the one the file had
    // before it became a vault.
    EXPECT_EQ(storedPassword(), Strong);
    EXPECT_EQ(memosUnder(Strong), Memos);
    EXPECT_TRUE(checkFile(Strong).problems.isEmpty());
}

TEST_F(VaultStore, WrongPasswordOpensNothingAndWritesNothing)
{
    makeVault(Memos);
    const QByteArray before = ini.bytes();
    EXPECT_FALSE(openStore(QStringLiteral("強い pW")));
    EXPECT_FALSE(openStore(QString()));
    // A failed attempt must not leave a vault open behind it.
    EXPECT_FALSE(openVault());
    EXPECT_EQ(memofile::liveTitles(QString()), QStringList(3, UnreadableTitle)) << "no key, nothing shown";
    // The empty key is what callers pass for any vault file, so the refusal has to come from the
    // store finding no opened vault.
    EXPECT_FALSE(updateMemo(0, QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_FALSE(addMemo(QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultStore, CommandsWorkOnAVaultFileAsOnAClassicOne)
{
    makeVault(Memos);
    const QString key = *openStore(Strong);
    EXPECT_EQ(memofile::liveTitles(key), (QStringList{Memos[0].title, Memos[1].title, Memos[2].title}));
    EXPECT_EQ(memofile::memoBody(0, key), Memos[0].body);

    // Characters the classic format has no code for are kept.
    const MemoText wide{QStringLiteral("café €"), QStringLiteral("🔑 9876")};
    ASSERT_TRUE(updateMemo(1, wide.title, wide.body, key));
    ASSERT_TRUE(addMemo(QStringLiteral("新規"), QStringLiteral("本文"), key));
    // Takes no key: the sealed values of the later slots move down as they are. Slots 0 to 3 held
    // 銀行, the wide memo, the tildes and 新規, and the last three become slots 0 to 2.
    ASSERT_TRUE(deleteMemo(0));
    const std::vector<MemoText> expected = {wide, Memos[2], {QStringLiteral("新規"), QStringLiteral("本文")}};
    EXPECT_EQ(memosUnder(key), expected);

    ASSERT_TRUE(changePassword(key, QStringLiteral("次の pw")));
    // The key for memos stays the empty string after the change, so callers need not replace the
    // one they hold.
    EXPECT_EQ(memoKeyFor(QStringLiteral("次の pw")), QString());
    closeStore();
    EXPECT_FALSE(openStore(Strong));
    ASSERT_TRUE(openStore(QStringLiteral("次の pw")));
    // Compares with the vault opened just now, as a vault file stores no password to compare with.
    EXPECT_TRUE(isPasswordInForce(QStringLiteral("次の pw"), QString()));
    EXPECT_FALSE(isPasswordInForce(Strong, QString()));
    EXPECT_EQ(memosUnder(QString()), expected);
    const FileCheck check = checkFile(QString());
    EXPECT_EQ(check.format, Format::Vault);
    EXPECT_EQ(check.memos, 3);
    EXPECT_TRUE(check.compact);
    EXPECT_TRUE(check.problems.isEmpty());
}

TEST_F(VaultStore, TheKeptKeyServesOnlyTheFileItOpened)
{
    makeVault(Memos);
    TempIni other; // the store now points at a second vault file, made under the same password
    // The same password and memos on purpose: only the salt and file id tell the two vaults apart,
    // so the store cannot rely on the password to recognise its file.
    other.write(classicFile(Memos));
    ASSERT_TRUE(enableVault(Classic, Strong, minimumLimits()));
    const QByteArray otherBytes = other.bytes();
    // Opens the first file, so that the store holds its key when the path moves to the second.
    setIniPath(ini.path());
    ASSERT_TRUE(openStore(Strong));

    setIniPath(other.path());
    EXPECT_FALSE(openVault());
    EXPECT_EQ(memofile::liveTitles(QString()), QStringList(3, UnreadableTitle));
    EXPECT_FALSE(updateMemo(0, QStringLiteral("x"), QStringLiteral("y"), QString()))
        << "a value sealed under another file's key would never open again";
    EXPECT_EQ(other.bytes(), otherBytes);
    // The second TempIni goes out of scope before TearDown runs, so the store is pointed back at
    // the fixture's file first.
    setIniPath(ini.path());
}

TEST_F(VaultStore, PasswordChangeTakesANewSaltAndKey)
{
    makeVault(Memos);
    ASSERT_TRUE(openStore(Strong));
    const QString oldRecord = ReadIni(PasswordSection, PasswordKey);
    const QString oldTitle = ReadIni(ListSection, titleKey(0));
    // With the password unchanged, any difference between the records comes from the change
    // itself.
    ASSERT_TRUE(changePassword(QString(), Strong)); // the same password all the same
    const auto before = crypt::vault::parseRecord(oldRecord);
    const auto after = crypt::vault::parseRecord(ReadIni(PasswordSection, PasswordKey));
    ASSERT_TRUE(before && after);
    // The salt is the real evidence of a new key. The title's stored value would differ even under
    // the old one, because each sealing takes a fresh nonce.
    EXPECT_NE(before->salt, after->salt);
    EXPECT_NE(ReadIni(ListSection, titleKey(0)), oldTitle);
    EXPECT_EQ(memosUnder(QString()), Memos);
}

TEST_F(VaultStore, ADamagedValueIsReportedShownAsTheMarkerAndNeverRewritten)
{
    makeVault(Memos);
    const QString key = *openStore(Strong);
    flip(dataKey(1));
    flip(titleKey(2));

    const FileCheck check = checkFile(key);
    EXPECT_EQ(check.problems, (QStringList{dataKey(1), titleKey(2)}));
    EXPECT_EQ(memofile::liveTitles(key), (QStringList{Memos[0].title, Memos[1].title, UnreadableTitle}));
    EXPECT_EQ(readableBody(0, key), Memos[0].body);
    EXPECT_FALSE(readableBody(1, key)) << "the body does not open";
    EXPECT_FALSE(readableBody(2, key)) << "the title does not open";

    const QByteArray before = ini.bytes();
    const StoreResult change = changePassword(key, QStringLiteral("other"));
    EXPECT_EQ(change.status, StoreResult::Status::Unreadable);
    EXPECT_TRUE(change.reason.contains(QStringLiteral("2 件目"))) << change.reason.toStdString();
    EXPECT_TRUE(change.reason.contains(QStringLiteral("3 件目"))) << change.reason.toStdString();
    EXPECT_EQ(disableVault(Strong).status, StoreResult::Status::Unreadable);
    EXPECT_EQ(ini.bytes(), before);

    // A delete below moves the damaged values down as they are, still unreadable, never garbage.
    ASSERT_TRUE(deleteMemo(0));
    EXPECT_EQ(checkFile(key).problems, (QStringList{dataKey(0), titleKey(1)}));
}

TEST_F(VaultStore, AThousandTitlesListInSlotOrderWithTheDamagedOneInItsPlace)
{
    std::vector<MemoText> many;
    QStringList expected;
    for (int n = 0; n < 1000; ++n) {
        // The number in the title is the slot, so a title listed out of order shows up in the
        // comparison.
        many.push_back({QStringLiteral("タイトル %1").arg(n), QString()});
        expected.append(many.back().title);
    }
    // The three deleted slots, 1000 to 1002, must add nothing to the list.
    makeVault(many, 3);
    const QString key = *openStore(Strong);
    flip(titleKey(700));
    // The marker has to take the place of title 700. Leaving the title out would shift the 299
    // behind it.
    expected[700] = UnreadableTitle;
    EXPECT_EQ(memofile::liveTitles(key), expected);
}

TEST_F(VaultStore, ClassicCheckNamesValuesThatAreNoValidText)
{
    ini.write(classicFile(Memos));
    QString title = ReadIni(ListSection, titleKey(0));
    // One character short, so the last group is incomplete.
    ASSERT_TRUE(WriteIni(ListSection, titleKey(0), title.left(title.size() - 1)));
    QString body = ReadIni(ListSection, dataKey(2));
    // QString::replace changes the string in place and returns it, so the value written is the
    // body with a tilde as its first character.
    ASSERT_TRUE(WriteIni(ListSection, dataKey(2), body.replace(0, 1, u'~')));
    // One group whose code, XORed with the key's space, is 0x1234: no character of the code page.
    const QString& abc = crypt::CipherAlphabet;
    // Stops here if Classic is ever changed, because the group below gives the intended code only
    // against a space.
    ASSERT_EQ(Classic[2], u' ');
    // The alphabet indexes 1, 2, 1, 4 spell 0x1214, and 0x1214 XOR 0x20, the code of a space, is
    // 0x1234.
    ASSERT_TRUE(WriteIni(ListSection, titleKey(1), QString(abc[1]) + abc[2] + abc[1] + abc[4]));
    EXPECT_EQ(checkFile(Classic).problems, (QStringList{titleKey(0), titleKey(1), dataKey(2)}));
}

TEST_F(VaultStore, VaultOffRefusesNamingEachMemoTheClassicFormatCannotStore)
{
    makeVault(Memos);
    const QString key = *openStore(Strong);
    // At this point every memo could be converted, so the first refusal is due to the password
    // alone.
    const QByteArray convertible = ini.bytes();
    EXPECT_EQ(disableVault(QStringLiteral("pw ✓")).status, StoreResult::Status::Unreadable)
        << "a password the classic record cannot hold";
    EXPECT_EQ(ini.bytes(), convertible);
    // One memo fails by its title and another by its body. Slot 1 stays storable and must not be
    // named in the message.
    ASSERT_TRUE(updateMemo(0, QStringLiteral("café"), QStringLiteral("ok"), key));
    ASSERT_TRUE(updateMemo(2, QStringLiteral("鍵"), QStringLiteral("🔑"), key));
    const QByteArray before = ini.bytes();
    const StoreResult off = disableVault(QStringLiteral("plain"));
    EXPECT_EQ(off.status, StoreResult::Status::Unreadable);
    EXPECT_TRUE(off.userText.contains(QStringLiteral("「café」"))) << off.userText.toStdString();
    // For a body the message gives the memo's title and then the characters that do not fit.
    EXPECT_TRUE(off.userText.contains(QStringLiteral("「鍵」：🔑"))) << off.userText.toStdString();
    EXPECT_FALSE(off.userText.contains(QStringLiteral("ﾒｰﾙ")));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultStore, AppendFollowsTheLastLiveMemoInOneSave)
{
    // A gap below the last live memo, as a cut-off delete leaves it.
    ini.write(classicFile({Memos[0], Memos[1]}, 1));
    // The slots are now deleted, Memos[1], deleted. Filling the gap in slot 0 first would put a
    // new memo ahead of the old one.
    ASSERT_TRUE(WriteIni(ListSection, titleKey(0), DeletedMark));
    ASSERT_TRUE(WriteIni(ListSection, dataKey(0), QString()));
    ASSERT_TRUE(appendMemos({Memos[2], Memos[0]}, Classic));
    EXPECT_EQ(memosUnder(Classic), (std::vector<MemoText>{Memos[1], Memos[2], Memos[0]}));
    // The same save also closes the gap, so the three memos end up in slots 0 to 2.
    EXPECT_TRUE(isCompact());
}

// Taking the record away from memos must not turn the next start into a first run: the
// password typed then would become the record, for a vault under the fixed record key.
TEST_F(VaultStore, MemosWithoutARecordAreMissingItNotAFirstRun)
{
    const QByteArray listed = "[List]\r\nTitle0=AAAA\r\nData0=BBBB\r\n";
    const struct {
        const char* what;
        QByteArray file;
        RecordState::Status status;
    } cases[] = {
        {"no file", {}, RecordState::Status::FirstRun},
        {"a position only", "[Location]\r\nLeft=10\r\nTop=20\r\n", RecordState::Status::FirstRun},
        {"an empty list", "[Memokura]\r\nKey=  \r\n[List]\r\nTitle0=\r\n", RecordState::Status::FirstRun},
        {"a memo", listed, RecordState::Status::Missing},
        {"only a body", "[List]\r\nData3=BBBB\r\n", RecordState::Status::Missing},
        {"only deleted slots", "[List]\r\nTitle0=~~~~~~~~~~\r\nData0=\r\n", RecordState::Status::Missing},
        {"a title not in ASCII", "[List]\r\nTitle0=メモ\r\n", RecordState::Status::Missing},
        {"a record of spaces", "[Memokura]\r\nKey=   \r\n" + listed, RecordState::Status::Missing},
        {"a record", classicFile(Memos), RecordState::Status::Present},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempIni file;
        if (!c.file.isEmpty())
            file.write(c.file);
        const RecordState state = recordState();
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state.why.isEmpty(), c.status != RecordState::Status::Missing);
        if (c.status == RecordState::Status::Missing) {
            EXPECT_EQ(writeFirstPasswordRecord(QStringLiteral("new")).status, StoreResult::Status::Conflict);
            EXPECT_EQ(file.bytes(), c.file) << "nothing written";
        }
    }

    // A vault file with its record cut out.
    setIniPath(ini.path());
    makeVault(Memos);
    QByteArray bytes = ini.bytes();
    const qsizetype at = bytes.indexOf("Key=~");
    ASSERT_GE(at, 0);
    bytes.remove(at, bytes.indexOf("\r\n", at) + 2 - at);
    ini.write(bytes);
    EXPECT_EQ(recordState().status, RecordState::Status::Missing);
    EXPECT_FALSE(writeFirstPasswordRecord(Strong));
    EXPECT_EQ(ini.bytes(), bytes);
}

TEST_F(VaultStore, RecordOfAbsurdCostIsDamagedAndOpensNothingWithoutDeriving)
{
    makeVault(Memos);
    QByteArray bytes = ini.bytes();
    // Matches only because makeVault uses the least cost, 1 pass and 8192 bytes. The new cost is
    // 32 passes and 4 GiB.
    bytes.replace("argon2id13:1:8192:", "argon2id13:32:4294967296:");
    ini.write(bytes);
    const quint64 derivedBefore = crypt::vault::derivations();
    const RecordState state = recordState();
    EXPECT_EQ(state.status, RecordState::Status::Damaged);
    EXPECT_TRUE(state.why.contains(QStringLiteral("32 回"))) << state.why.toStdString();
    // The password is the right one, so the refusal can only come from the cost. The unchanged
    // counter shows that no key was derived to reach it.
    EXPECT_FALSE(openStore(Strong));
    EXPECT_EQ(crypt::vault::derivations(), derivedBefore);
    EXPECT_EQ(ini.bytes(), bytes);
}

// A file made at the least cost is raised to today's by its first password change.
TEST_F(VaultStore, PasswordChangeDerivesTheNewKeyAtTheDefaultCost)
{
    makeVault(Memos);
    // Confirms the low starting cost, without which the rise checked below would show nothing.
    ASSERT_EQ(recordCost(), minimumLimits());
    ASSERT_TRUE(openStore(Strong));
    ASSERT_TRUE(changePassword(QString(), QStringLiteral("新しい")));
    EXPECT_EQ(recordCost(), crypt::vault::defaultLimits());
    // Opening again derives the key from the stored record, which proves that the raised cost was
    // saved and not only used in memory.
    closeStore();
    ASSERT_TRUE(openStore(QStringLiteral("新しい")));
    EXPECT_EQ(memosUnder(QString()), Memos);
}

// Runs the fixture once for each entry of rearranged. An entry supplies an edit of the file, the
// problems expected from it and the titles then shown.
class VaultRearranged : public VaultStore, public ::testing::WithParamInterface<Rearranged> { };

TEST_P(VaultRearranged, IsFoundNamedShownAsTheMarkerAndNeverWrittenOver)
{
    const Copies copies = makeCopies();
    ASSERT_FALSE(copies.current.isEmpty());
    ASSERT_TRUE(openStore(TamperPassword));
    ASSERT_EQ(checkFile(QString()).problems, QStringList()) << "a save renews the check";
    closeStore();

    Lines file(copies.current);
    GetParam().edit(file, copies);
    ini.write(file.bytes());
    const QByteArray edited = ini.bytes();
    const std::optional<QString> opened = openStore(TamperPassword);
    ASSERT_TRUE(opened);
    const QString key = *opened;

    EXPECT_EQ(checkFile(key).problems, GetParam().problems);
    const AllMemos all = readAllMemos(key);
    EXPECT_EQ(all.result.status, StoreResult::Status::Unreadable) << "export refuses";
    QStringList titles = GetParam().titles;
    titles.replaceInStrings(QStringLiteral("!"), UnreadableTitle);
    EXPECT_EQ(memofile::liveTitles(key), titles);
    for (int slot = 0; slot < 4; ++slot) {
        const bool misfit =
            GetParam().problems.contains(titleKey(slot)) || GetParam().problems.contains(dataKey(slot));
        if (!misfit)
            continue;
        SCOPED_TRACE(slot);
        EXPECT_FALSE(readableBody(slot, key));
        EXPECT_EQ(updateMemo(slot, QStringLiteral("上書き"), QStringLiteral("x"), key).status,
            StoreResult::Status::Unreadable);
    }
    EXPECT_EQ(appendMemos({{QStringLiteral("取込"), QStringLiteral("b")}}, key).status,
        StoreResult::Status::Unreadable)
        << "import refuses";
    EXPECT_EQ(ini.bytes(), edited);

    // Whatever a compaction or an add does, the renewed check still names what was found.
    compactList();
    addMemo(QStringLiteral("追加"), QStringLiteral("本文"), key);
    EXPECT_EQ(checkFile(key).problems, GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(Edits, VaultRearranged, ::testing::ValuesIn(misfitRows()),
    [](const auto& info) { return rowName(info.param.what); });

// Saves by the store's own operations renew the check: every memo still fits after each.
TEST_F(VaultStore, EveryOperationLeavesAListThatFitsItsCheck)
{
    makeVault(Memos, 2);
    const QString key = *openStore(Strong);
    // The operations run one after another with no check between them, so each has to accept the
    // list the one before it left.
    ASSERT_TRUE(compactList());
    ASSERT_TRUE(addMemo(QStringLiteral("追加"), QStringLiteral("本文"), key));
    ASSERT_TRUE(updateMemo(0, QStringLiteral("銀行 2"), QStringLiteral("口座"), key));
    ASSERT_TRUE(deleteMemo(1));
    ASSERT_TRUE(appendMemos({{QStringLiteral("取込"), QStringLiteral("b")}}, key));
    ASSERT_TRUE(changePassword(key, QStringLiteral("次")));
    EXPECT_EQ(checkFile(key).problems, QStringList());
    // The delete removed ﾒｰﾙ from slot 1, so the tildes and 追加 moved down one and 取込 was appended
    // as slot 3.
    EXPECT_EQ(memofile::liveTitles(key), (QStringList{"銀行 2", "~~~~~~~~~", "追加", "取込"}));
    // A write outside an operation is not taken into the check.
    QString title = ReadIni(ListSection, titleKey(3));
    // The copied value is a real title sealed under the same key, so it opens without error. Only
    // the list check can tell that it does not belong in slot 3.
    ASSERT_TRUE(WriteIni(ListSection, titleKey(3), ReadIni(ListSection, titleKey(2))));
    EXPECT_EQ(checkFile(key).problems, QStringList{titleKey(3)});
}

// A value holds at most 80,999 bytes: the check of thousands of memos is kept in pieces, and
// a shorter one leaves none of its old pieces behind.
TEST_F(VaultStore, CheckOfThousandsOfMemosIsKeptInPieces)
{
    // Enough memos for the check to need a second piece, which the next expectation confirms.
    std::vector<MemoText> many(4000, MemoText{QStringLiteral("t"), QString()});
    makeVault(many);
    const QString key = *openStore(Strong);
    EXPECT_FALSE(ReadIni(PasswordSection, listCheckKey(1)).isEmpty());
    // Deleting the first memo moves all the 3999 others, so the check has to be rebuilt across its
    // pieces.
    ASSERT_TRUE(deleteMemo(0));
    EXPECT_EQ(checkFile(key).problems, QStringList());
    ASSERT_TRUE(disableVault(Strong));
    // A classic file has no list check, so turning the vault off must clear the second piece as
    // well as the first.
    EXPECT_TRUE(ReadIni(PasswordSection, listCheckKey(0)).isEmpty());
    EXPECT_TRUE(ReadIni(PasswordSection, listCheckKey(1)).isEmpty());
}

// The fixtures: files made by builds of the earlier record versions, each of the memos below
// under the password Strong.
QByteArray earlierVersionFile(int version)
{
    QFile fixture(QStringLiteral(MEMOKURA_TEST_DATA "/vault%1.ini").arg(version));
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly)) << fixture.fileName().toStdString();
    return fixture.readAll();
}

std::vector<MemoText> memosOfFixture(int version)
{
    return {
        {QStringLiteral("銀行"), version == 1 ? QStringLiteral("口座 1234") : QStringLiteral("口座 5678")},
        {QStringLiteral("メール"), version == 1 ? QStringLiteral("a@b\r\nc") : QStringLiteral("x@y\r\nz")},
        {QStringLiteral("鍵"), QString()},
    };
}

// Files of earlier record versions open as they are and are upgraded by their next save,
// after which an earlier record put back opens none of the values.
TEST_F(VaultStore, EarlierVersionFilesOpenAndAreUpgradedByTheirNextSave)
{
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        const QByteArray first = earlierVersionFile(version);
        const std::vector<MemoText> inFixture = memosOfFixture(version);
        ini.write(first);
        ASSERT_TRUE(openStore(Strong));
        EXPECT_EQ(memosUnder(QString()), inFixture);
        EXPECT_EQ(checkFile(QString()).problems, QStringList());
        EXPECT_EQ(ini.bytes(), first) << "opening writes nothing";

        ASSERT_TRUE(writePosition(100, 200)); // any save
        EXPECT_TRUE(ReadIni(PasswordSection, PasswordKey).startsWith(QStringLiteral("~vault3:")));
        EXPECT_TRUE(ReadIni(PasswordSection, listCheckKey(0)).startsWith(QStringLiteral("3:")));
        EXPECT_EQ(memosUnder(QString()), inFixture);
        closeStore();
        ASSERT_TRUE(openStore(Strong));
        EXPECT_EQ(memosUnder(QString()), inFixture);
        EXPECT_EQ(checkFile(QString()).problems, QStringList());

        // The earlier record, put back over the upgraded file, opens but reads nothing.
        closeStore();
        Lines file(ini.bytes());
        file.set("Key", Lines(first).value("Key"));
        ini.write(file.bytes());
        ASSERT_TRUE(openStore(Strong));
        EXPECT_EQ(readAllMemos(QString()).result.status, StoreResult::Status::Unreadable);
        closeStore();
    }
}

// An earlier record put back over an upgraded file: values of the later version do not open
// under it, and the save that would upgrade the file again must not seal them where they now
// lie. Beside the later check the record is damage before any password is asked for.
TEST_F(VaultStore, EarlierRecordPutBackIsNeverUpgradedOver)
{
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        const QByteArray first = earlierVersionFile(version);
        ini.write(first);
        ASSERT_TRUE(openStore(Strong));
        ASSERT_TRUE(writePosition(100, 200)); // upgrades
        closeStore();
        const QByteArray upgraded = ini.bytes();

        const struct {
            const char* what;
            bool keepCheck;
        } cases[] = {{"beside the check", true}, {"with the check removed and two bodies swapped", false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Lines file(upgraded);
            file.set("Key", Lines(first).value("Key"));
            if (!c.keepCheck) {
                file.remove("Check0");
                const QByteArray d0 = file.value("Data0"), d1 = file.value("Data1");
                file.set("Data0", d1);
                file.set("Data1", d0);
            }
            ini.write(file.bytes());
            const QByteArray edited = ini.bytes();
            const RecordState state = recordState();
            if (c.keepCheck) {
                EXPECT_EQ(state.status, RecordState::Status::Damaged);
                EXPECT_TRUE(state.why.contains(QStringLiteral("第 %1 版").arg(version)))
                    << state.why.toStdString();
                continue;
            }
            EXPECT_EQ(state.status, RecordState::Status::Present);
            ASSERT_TRUE(openStore(Strong));
            EXPECT_EQ(readAllMemos(QString()).result.status, StoreResult::Status::Unreadable);
            const StoreResult saved = writePosition(300, 400);
            EXPECT_EQ(saved.status, StoreResult::Status::Unreadable);
            EXPECT_TRUE(saved.userText.contains(QStringLiteral("Data0"))) << saved.userText.toStdString();
            EXPECT_EQ(addMemo(QStringLiteral("追加"), QString(), QString()).status,
                StoreResult::Status::Unreadable);
            EXPECT_EQ(ini.bytes(), edited);
            closeStore();
        }
    }
}

// A file of today's version as the tool made it: the memos below imported from JSON under the
// password "pw", then `vault on --kdf-cost minimum` to Strong, both with --password-stdin. Its
// list check was sealed under the key derived then: any change of how the store derives or
// applies that key would leave every file of users unable to pass its own check.
TEST_F(VaultStore, FileOfTheCurrentVersionOpensAndPassesItsCheck)
{
    QFile fixture(QStringLiteral(MEMOKURA_TEST_DATA "/vault3.ini"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray made = fixture.readAll();
    ini.write(made);
    const std::vector<MemoText> inFixture = {
        {QStringLiteral("銀行"), QStringLiteral("口座 5678")},
        {QStringLiteral("メール"), QStringLiteral("x@y\r\nz")},
        {QStringLiteral("鍵"), QString()},
    };
    ASSERT_TRUE(openStore(Strong));
    EXPECT_EQ(recordCost(), minimumLimits());
    EXPECT_EQ(memosUnder(QString()), inFixture);
    const FileCheck check = checkFile(QString());
    EXPECT_EQ(check.format, Format::Vault);
    EXPECT_EQ(check.problems, QStringList());
    EXPECT_TRUE(check.compact);
    EXPECT_EQ(ini.bytes(), made) << "opening writes nothing";

    // Its check is followed by the next save, not refused or made afresh: the record stays.
    ASSERT_TRUE(updateMemo(2, QStringLiteral("鍵"), QStringLiteral("1234"), QString()));
    EXPECT_EQ(Lines(ini.bytes()).value("Key"), Lines(made).value("Key"));
    EXPECT_EQ(checkFile(QString()).problems, QStringList());
}

// What this machine remembers of vault files is the user's alone and holds nothing secret: a
// line per file of its id and generation (and path). A line spoilt by hand is passed over.
TEST_F(VaultStore, TheStateFolderIsTheUsersAloneAndKeepsNoSecret)
{
    makeVault(Memos);
    const std::optional<crypt::vault::Record> record =
        crypt::vault::parseRecord(ReadIni(PasswordSection, PasswordKey));
    ASSERT_TRUE(record);
    const QString folder = testStateFolder();
    const QString file = folder + QStringLiteral("/seen-vaults");
    EXPECT_EQ(filemode::modeOf(folder) & 0077, 0u);
    EXPECT_EQ(filemode::modeOf(file), 0600u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const QByteArray id =
        record->fileId.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_TRUE(bytes.contains(id + " 1 ")) << bytes.toStdString();
    for (const QByteArray& secret :
        {Strong.toUtf8(), Classic.toUtf8(), Memos[0].title.toUtf8(), Memos[0].body.toUtf8()})
        EXPECT_FALSE(bytes.contains(secret));

    QList<QByteArray> lines = bytes.split('\n');
    lines.insert(1, "spoilt line\x01 with too many fields");
    lines.insert(2, id + " not-a-number /x");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();
    EXPECT_EQ(seenfiles::generationOf(record->fileId), 1u);
}

} // namespace
