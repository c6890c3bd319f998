// The program on a file of the strong format: the gate, the commands and the password change
// as a user sees them, and a damaged value that is never shown as garbage.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "crypt/vault.h"
#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/textbox.h"
#include "mainwin/commands.h"
#include "mainwin/frmmenu.h"
#include "memofixture.h"
#include "memoryscan.h"
#include "rearranged.h"
#include "rowname.h"
#include "startup/form3.h"
#include "startup/startup.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/wholefile.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// The mix of Japanese, a space and lower-case letters lets the wrong-password test differ from it
// in case alone.
const QString Strong = QStringLiteral("強い pw");

// Each test starts from a file converted to the strong format, with the store closed and MemoKey
// empty, as at a fresh start. Tests therefore call gate() before they touch a memo. The slots are
// 0 for 銀行, 1 for ﾒｰﾙ, whose body has a line break, and 2 for 鍵, whose body is empty.
class VaultFileTest : public MemoTest {
protected:
    void SetUp() override
    {
        MemoTest::SetUp();
        // The file is first written in the classic format, with its record under RecordKey and its
        // memos under "pw", because enableVault converts an existing file and needs that file's
        // password.
        ini.write("[Memokura]\r\nKey=" + crypt::EncryptText(QStringLiteral("pw"), crypt::RecordKey).toLatin1()
            + "\r\n" + listOf({{"銀行", "口座 1"}, {"ﾒｰﾙ", "a@b\r\nc"}, {"鍵", ""}}, QStringLiteral("pw")));
        // The lowest cost gives the password change test a known starting point from which to see
        // the cost change.
        ASSERT_TRUE(enableVault(QStringLiteral("pw"), Strong, crypt::vault::minimumLimits()));
        // The conversion must not leave an open store or a password behind, or a test could read
        // memos without passing the gate.
        closeStore();
        MemoKey.clear();
    }
    void TearDown() override
    {
        // The store is closed while the fixture's file and windows still exist, before the base
        // class takes them down.
        closeStore();
        MemoTest::TearDown();
    }

    // The start-up gate with typed entered at the prompt.
    bool gate(const QString& typed)
    {
        // Queued before the gate is called because the prompt blocks inside it. The result is the
        // gate's own, so a wrong password shows as false and not as a failure here.
        whenModal([typed](QWidget* modal) {
            auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
            ASSERT_NE(box, nullptr);
            typeText(box, typed);
            pressKey(box, Qt::Key_Return);
        });
        return passwordGate();
    }

    // Runs one password change from start to end and reports nothing itself: callers tell a
    // refusal from a success by boxes and by the file's bytes.
    void changeTo(const QString& current, const QString& next)
    {
        whenModal([=](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            typeText(dialog->Text1, current);
            typeText(dialog->Text2, next);
            dialog->cmdOK->click();
            // A refused change leaves the dialog open; the user then cancels.
            if (dialog->isVisible())
                dialog->cmdCancel->click();
        });
        showPasswordChange();
    }

    void damage(const QString& key)
    {
        QString v = ReadIni(ListSection, key);
        // Swaps one character inside the value for another letter. An A becomes B and anything
        // else becomes A, so the value always changes while its length stays the same.
        v[10] = v[10] == u'A' ? u'B' : u'A';
        ASSERT_TRUE(WriteIni(ListSection, key, v));
    }
};

TEST_F(VaultFileTest, RightPasswordListsTheMemosAndKeepsNoPassword)
{
    // Opening a vault with the right password must be a pure read, so the bytes are compared again
    // after the titles are listed.
    const QByteArray before = ini.bytes();
    ASSERT_TRUE(gate(Strong));
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(MemoKey.isEmpty()) << "the vault's key is held by the store, not the password";
    EXPECT_TRUE(InputKey.isEmpty()) << "the typed password is wiped once the key is derived";
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵"}));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultFileTest, WrongPasswordEndsWithTheClassicMessageAndWritesNothing)
{
    const QByteArray before = ini.bytes();
    // Only the case of the last two letters differs from Strong.
    EXPECT_FALSE(gate(QStringLiteral("強い PW")));
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("パスワードが間違っていたので終了します"));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultFileTest, EditorStoresCharactersTheClassicFormatHasNoCodeFor)
{
    ASSERT_TRUE(gate(Strong));
    LoadTitleList();
    whenEditor([](frmEdit* editor) {
        editor->Text2->setText(QStringLiteral("café €"));
        editor->Text1->setText(QStringLiteral("🔑"));
        editor->Command1->click();
    });
    memokura::addNew();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵", "café €"}));
    EXPECT_EQ(readableBody(3, MemoKey), QStringLiteral("🔑"));
}

TEST_F(VaultFileTest, PasswordChangeChecksTheCurrentOneAndTheNextStartTakesOnlyTheNew)
{
    ASSERT_TRUE(gate(Strong));
    const QByteArray before = ini.bytes();
    changeTo(QStringLiteral("wrong"), QStringLiteral("next"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("現在のパスワードが間違っています"));
    EXPECT_EQ(ini.bytes(), before);

    // Pins the cost before the change, so that the later check shows the change itself raised it
    // and not the gate or the refused attempt.
    ASSERT_EQ(recordCost(), crypt::vault::minimumLimits());
    changeTo(Strong, QStringLiteral("次 pw"));
    // The one box is still the refusal from the first attempt; the successful change adds none.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(MemoKey.isEmpty());
    EXPECT_EQ(recordCost(), crypt::vault::defaultLimits()) << "the new key at today's cost";
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵"}));

    // Without closing, the next gate could be answered from the key already held and would not
    // prove what the file accepts.
    closeStore();
    EXPECT_FALSE(gate(Strong));
    // Drops the message left by the refused old password, so that only what follows is recorded.
    boxes.clear();
    ASSERT_TRUE(gate(QStringLiteral("次 pw")));
    EXPECT_EQ(readableBody(1, MemoKey), QStringLiteral("a@b\r\nc"));
}

// A vault file keeps no password in code page 932: a new one outside it is taken, and it is
// the one the next start asks for.
TEST_F(VaultFileTest, PasswordChangeTakesCharactersTheClassicFormatHasNoCodeFor)
{
    ASSERT_TRUE(gate(Strong));
    const QString next = QStringLiteral("café €");
    changeTo(Strong, next);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    closeStore();
    ASSERT_TRUE(gate(next));
    EXPECT_EQ(readableBody(0, MemoKey), QStringLiteral("口座 1"));
}

TEST_F(VaultFileTest, DamagedMemoShowsTheMarkerCannotBeViewedAndStopsThePasswordChange)
{
    ASSERT_TRUE(gate(Strong));
    damage(titleKey(1));
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", UnreadableTitle, "鍵"}));

    main->Combo1->setCurrentIndex(1);
    // Closed at once should it open, so that the test fails instead of hanging.
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(300, main, [opened] {
        if (frmEdit* editor = loadedEditor()) {
            *opened = true;
            editor->reject();
        }
    });
    memokura::viewSelected();
    EXPECT_FALSE(*opened) << "a damaged memo is never shown in the editor";
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("このメモは読み取れません")))
        << boxes[0].text.toStdString();

    boxes.clear();
    const QByteArray before = ini.bytes();
    changeTo(Strong, QStringLiteral("next"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("2 件目"))) << boxes[0].text.toStdString();
    EXPECT_EQ(ini.bytes(), before);
}

// Two memos swapped in the file, each value still one that opens under the key: both show as
// the marker, and neither can be viewed or updated, so nothing is written over them.
TEST_F(VaultFileTest, MemosMovedInTheFileShowAsTheMarkerAndAreNeverWrittenOver)
{
    ASSERT_TRUE(gate(Strong));
    Lines file(ini.bytes());
    for (const QByteArray part : {"Title", "Data"}) {
        // Both values are read before either is set, or the second write would copy the first one
        // back. Title and body move together, so each pair still belongs together and only its
        // slot is wrong.
        const QByteArray a = file.value(part + "0"), b = file.value(part + "1");
        file.set(part + "0", b);
        file.set(part + "1", a);
    }
    ini.write(file.bytes());
    const QByteArray swapped = ini.bytes();
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{UnreadableTitle, UnreadableTitle, "鍵"}));

    // Viewing and updating are separate ways into the editor, so each is tried on the same slot
    // with boxes emptied first.
    for (void (*command)() : {memokura::viewSelected, memokura::updateSelected}) {
        boxes.clear();
        main->Combo1->setCurrentIndex(1);
        auto opened = std::make_shared<bool>(false);
        QTimer::singleShot(300, main, [opened] {
            if (frmEdit* editor = loadedEditor()) {
                *opened = true;
                editor->reject();
            }
        });
        command();
        EXPECT_FALSE(*opened) << "a memo out of its place is never shown in the editor";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("このメモは読み取れません")))
            << boxes[0].text.toStdString();
    }
    EXPECT_EQ(ini.bytes(), swapped);
}

// A copy older than this machine has opened, put back whole, is asked about before anything
// is shown, naming both generations: no ends the run and writes nothing; yes opens it, and the
// remembered generation then follows it. A first run where a vault was is asked about the same
// way, before any prompt.
TEST_F(VaultFileTest, AnOlderCopyAndAFirstRunWhereAVaultWasAreAskedAbout)
{
    const QByteArray older = ini.bytes(); // generation 1
    ASSERT_TRUE(gate(Strong));
    ASSERT_TRUE(addMemo(QStringLiteral("新"), QStringLiteral("本文"), MemoKey)); // generation 2
    closeStore();
    ini.write(older);

    nextYesNo = forms::Answer::No;
    EXPECT_FALSE(gate(Strong));
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, forms::Buttons::YesNo);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ファイルの世代 1、覚えている世代 2")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(openVault());
    EXPECT_EQ(ini.bytes(), older);

    boxes.clear();
    nextYesNo = forms::Answer::Yes;
    ASSERT_TRUE(gate(Strong));
    EXPECT_EQ(boxes.size(), 1u);
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵"}));
    closeStore();
    boxes.clear();
    ASSERT_TRUE(gate(Strong));
    EXPECT_TRUE(boxes.empty()) << "asked again: " << boxes[0].text.toStdString();
    closeStore();

    // The file gone: no first run until the user says so.
    ASSERT_TRUE(QFile::remove(ini.path()));
    nextYesNo = forms::Answer::No;
    boxes.clear();
    // Cancelled should it open, so that the test fails instead of hanging.
    auto prompted = std::make_shared<bool>(false);
    QTimer::singleShot(300, main, [prompted] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            *prompted = true;
            modal->close();
        }
    });
    EXPECT_FALSE(passwordGate());
    EXPECT_FALSE(*prompted) << "no prompt before the answer";
    EXPECT_EQ(ends, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("強い形式のファイル（世代 1）")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(ini.exists());

    nextYesNo = forms::Answer::Yes;
    ASSERT_TRUE(gate(QStringLiteral("新しい pw")));
    EXPECT_TRUE(hasPasswordRecord());
}

// ASCII and static, so that the test itself holds no writable copy: 48 characters, four
// pieces of 12, any of which found in the heap is a copy the program left.
constexpr char16_t LongUtf16[] = u"Qz7mK2vL9pX4wN8rT3yB6hJ1dF5sG0cVa8Ue2Io4Pq6Rs9Tu";
// The same characters as bytes, because a copy converted to UTF-8 would not match the UTF-16
// pattern.
constexpr char LongUtf8[] = "Qz7mK2vL9pX4wN8rT3yB6hJ1dF5sG0cVa8Ue2Io4Pq6Rs9Tu";

// The long password passes through each place where one is typed: as the new password, at the
// prompt and as the current password. The memory is searched only after all three, and pieces of
// 12 characters also reveal a copy that was partly overwritten.
TEST_F(VaultFileTest, NoCopyOfATypedPasswordOutlivesThePromptOrThePasswordChange)
{
    // fromRawData wraps the static array without copying it, so the test adds no heap copy of its
    // own for the search to find.
    const QString longPassword = QString::fromRawData(reinterpret_cast<const QChar*>(LongUtf16), 48);
    const memoryscan::Needles needles = memoryscan::needlesOf(LongUtf16, LongUtf8, 48, 12);
    ASSERT_TRUE(gate(Strong));
    changeTo(Strong, longPassword); // typed as the new password
    ASSERT_TRUE(boxes.empty());
    closeStore();
    ASSERT_TRUE(gate(longPassword)); // typed at the prompt
    changeTo(longPassword, QStringLiteral("次 pw")); // typed as the current one
    ASSERT_TRUE(boxes.empty());
    // Runs the events still queued after the dialogs closed, so that the search sees memory as
    // they leave it.
    QApplication::processEvents();
    const std::vector<quintptr> found = memoryscan::findInOwnMemory(needles);
    EXPECT_TRUE(found.empty()) << found.size() << " copies, the first at 0x" << std::hex
                               << (found.empty() ? 0 : found[0]);
    closeStore();
    // Shows that the last change really took effect, so the search followed real password changes
    // and not refused ones.
    ASSERT_TRUE(gate(QStringLiteral("次 pw")));
}

class VaultTampered : public MemoTest, public ::testing::WithParamInterface<Rearranged> { };

// The program's start and exit over each edit: a refusal or a question before the list, or
// a notice of what does not open where it is (a body when it is viewed), what is out of place
// shown as the marker, and the file left as it was.
TEST_P(VaultTampered, StartAndExitTellAndWriteNothing)
{
    const Copies copies = makeCopies();
    ASSERT_FALSE(copies.current.isEmpty());
    Lines file(copies.current);
    GetParam().edit(file, copies);
    ini.write(file.bytes());
    const QByteArray edited = ini.bytes();
    std::optional<NewMachine> elsewhere;
    if (!foundByThisMachine(GetParam().found))
        elsewhere.emplace();

    MemoKey.clear();
    nextYesNo = forms::Answer::No;
    bool started = false;
    {
        const PromptAnswer answer(TamperPassword);
        started = startUp(main);
    }
    const QStringList shown = listed();
    const std::vector<ShownBox> atStart = boxes;
    // Each body that does not fit, viewed: refused, never shown in the editor.
    QStringList refusedViews;
    for (int i = 0; started && i < main->entrySlots.size(); ++i) {
        if (!GetParam().problems.contains(dataKey(main->entrySlots[i])))
            continue;
        boxes.clear();
        main->Combo1->setCurrentIndex(i);
        auto opened = std::make_shared<bool>(false);
        QTimer::singleShot(300, main, [opened] {
            if (frmEdit* editor = loadedEditor()) {
                *opened = true;
                editor->reject();
            }
        });
        memokura::viewSelected();
        EXPECT_FALSE(*opened) << "slot " << main->entrySlots[i];
        if (!boxes.empty() && boxes[0].text.contains(QStringLiteral("このメモは読み取れません")))
            refusedViews.append(dataKey(main->entrySlots[i]));
    }
    if (started) {
        main->move(198, 66); // where the file has the window
        loadFrmMenu()->mend->trigger();
    }
    EXPECT_EQ(ends, 1) << "the start or the exit ends the program";
    EXPECT_EQ(ini.bytes(), edited);

    const QString first = atStart.empty() ? QString() : atStart[0].text;
    switch (GetParam().found) {
        case Found::Misfit: {
            ASSERT_TRUE(started);
            QStringList titles = GetParam().titles;
            titles.replaceInStrings(QStringLiteral("!"), UnreadableTitle);
            EXPECT_EQ(shown, titles);
            // Told at the start, naming what was found, or when the body is viewed.
            QStringList named;
            for (const QString& p : GetParam().problems)
                if (first.contains(p) || refusedViews.contains(p))
                    named.append(p);
            EXPECT_EQ(named, GetParam().problems) << first.toStdString();
            if (!first.isEmpty())
                EXPECT_TRUE(
                    first.startsWith(QStringLiteral("読み取れないメモか、一覧から消えたメモがあります")))
                    << first.toStdString();
            break;
        }
        case Found::DamagedRecord:
            EXPECT_FALSE(started);
            EXPECT_TRUE(first.startsWith(QStringLiteral("パスワードの記録が壊れているので終了します")))
                << first.toStdString();
            break;
        case Found::OlderCopy:
            EXPECT_FALSE(started);
            EXPECT_TRUE(first.contains(QStringLiteral("ファイルの世代 1、覚えている世代 2")))
                << first.toStdString();
            break;
        case Found::MissingRecord:
            EXPECT_FALSE(started);
            EXPECT_TRUE(first.startsWith(QStringLiteral("パスワードの記録がないので終了します")))
                << first.toStdString();
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, VaultTampered, ::testing::ValuesIn(rearranged),
    [](const auto& info) { return rowName(info.param.what); });

} // namespace
