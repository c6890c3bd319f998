// Settings files edited by hand or damaged: the start-up's list stage lists what the slot
// rules say, never crashes, and writes only to compact a list with a gap below a live memo.
#include <QDir>

#include <cerrno>
#include <random>

#include <QPushButton>

#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/textbox.h"
#include "memofile.h"
#include "memofixture.h"
#include "platform/core/safesave.h"
#include "startup/startup.h"
#include "store/memos.h"
#include <QLineEdit>

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// Encrypts one title or body under "pw", the key that MemoTest::SetUp puts in MemoKey, so the list
// code can read back what these files hold. A file written under a different key would not decrypt
// to the titles the tables expect.
QByteArray enc(const char* title)
{
    return EncryptText(QString::fromUtf8(title), QStringLiteral("pw")).toLatin1();
}

// The fixed seed gives the same bytes on every run, as the standard fixes the output of mt19937,
// so a failing case can be repeated. Each char keeps the low eight bits of a draw, which means
// NULs, line ends and bytes above 127 can all turn up.
QByteArray junk(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(rng());
    return out;
}

// One damaged file and what the start should make of it. The name becomes part of the test's name,
// so it must be unique and hold only letters and digits.
struct BadFile {
    const char* name;
    QByteArray file;
    QStringList listed;
    bool compacts; // the list had a gap, so the start writes it compact once
};

// Slots 0 to 2 under [List], with eol after every line, the last one included. That closing eol
// keeps junk appended behind it from running into the value of Data2.
QByteArray threeMemos(const char* eol)
{
    return "[List]" + QByteArray(eol) + "Title0=" + enc("A") + eol + "Data0=" + enc("a") + eol + "Title1="
        + enc("B") + eol + "Data1=" + enc("b") + eol + "Title2=" + enc("C") + eol + "Data2=" + enc("c") + eol;
}

// A read takes at most 80,999 bytes of a value, so the six-megabyte title lists as its cut.
std::vector<BadFile> badFiles()
{
    const QByteArray A = enc("A"), B = enc("B"), C = enc("C");
    // Arrays with a NUL inside are given their length, since the plain constructor would stop at
    // the NUL: "\0tail" with 5 keeps all five bytes. In NulEndsAValue, Title0 is cut back to A,
    // while Title1 begins with the NUL and so reads as empty, which ends the list before C. Only a
    // deleted mark below a live memo sets compacts; an absent or blank title ends the list and
    // leaves the slots after it unread.
    return {
        {"BinaryJunk", junk(64 * 1024, 1), {}, false},
        {"JunkAroundTheList", junk(4096, 2) + "\r\n" + threeMemos("\r\n") + junk(4096, 3), {"A", "B", "C"},
            false},
        {"NulEndsAValue",
            "[List]\r\nTitle0=" + A + QByteArray("\0tail", 5) + "\r\nTitle1=" + QByteArray("\0", 1) + B
                + "\r\nTitle2=" + C + "\r\n",
            {"A"}, false},
        {"NulBytesBetweenLines", QByteArray("\0\0\0", 3) + "\r\n" + threeMemos("\r\n"), {"A", "B", "C"},
            false},
        {"LineOfSixMegabytes",
            "[List]\r\nTitle0=" + A + "\r\nNote=" + QByteArray(6 << 20, 'x') + "\r\nTitle1=" + B + "\r\n",
            {"A", "B"}, false},
        {"TitleOfSixMegabytes", "[List]\r\nTitle0=" + QByteArray(6 << 20, 'q') + "\r\nTitle1=" + B + "\r\n",
            {DecryptText(QString(80999, u'q'), QStringLiteral("pw")), "B"}, false},
        {"CrOnlyLineEnds", threeMemos("\r"), {"A", "B", "C"}, false},
        {"LfOnlyLineEnds", threeMemos("\n"), {"A", "B", "C"}, false},
        {"ByteOrderMark", "\xEF\xBB\xBF" + threeMemos("\r\n"), {"A", "B", "C"}, false},
        {"DuplicateKeysFirstWins",
            "[List]\r\nTitle0=" + A + "\r\nTitle0=" + C + "\r\nTitle1=" + B + "\r\n[List]\r\nTitle1=" + C
                + "\r\n",
            {"A", "B"}, false},
        {"ValueOfOnlySpacesEndsTheList", "[List]\r\nTitle0=" + A + "\r\nTitle1=     \r\nTitle2=" + C + "\r\n",
            {"A"}, false},
        {"TitleGapEndsTheList", "[List]\r\nTitle0=" + A + "\r\nTitle2=" + C + "\r\nTitle3=" + B + "\r\n",
            {"A"}, false},
        {"NineAndElevenTildesAreLive",
            "[List]\r\nTitle0=~~~~~~~~~\r\nTitle1=~~~~~~~~~~~\r\nTitle2=" + A + "\r\n", {"", "", "A"}, false},
        {"DeletedMarkInSpacesBelowALiveMemo",
            "[List]\r\nTitle0=  ~~~~~~~~~~  \r\nData0=\r\nTitle1=" + A + "\r\nData1=" + enc("a") + "\r\n",
            {"A"}, true},
        {"GapBelowLiveMemosInCrOnlyFile",
            "[List]\rTitle0=" + A + "\rTitle1=~~~~~~~~~~\rTitle2=" + B + "\rTitle3=~~~~~~~~~~\rTitle4=" + C
                + "\r",
            {"A", "B", "C"}, true},
    };
}

class BadFileTest : public MemoTest, public ::testing::WithParamInterface<BadFile> {
protected:
    // Compaction goes first because it may move memos to lower slots, and the title list has to be
    // built from the slots as they are afterwards.
    void startListStage()
    {
        compactListAtStart();
        LoadTitleList();
    }
};

TEST_P(BadFileTest, ListStageListsBySlotRulesAndWritesOnlyToCompact)
{
    const BadFile& c = GetParam();
    ini.write(c.file);
    setIniPath(ini.path());
    startListStage();
    EXPECT_EQ(listed(), c.listed);
    EXPECT_TRUE(boxes.empty());
    // The bytes after the first start serve both branches: a compact file must match its input
    // byte for byte, and a compacted one must not change again on the second start.
    const QByteArray afterFirst = ini.bytes();
    if (!c.compacts) {
        EXPECT_EQ(afterFirst, c.file) << "a start wrote to a compact file";
    } else {
        EXPECT_NE(afterFirst, c.file);
        EXPECT_TRUE(isCompact());
        // Compacted once: the next start finds nothing to do.
        startListStage();
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(ini.bytes(), afterFirst);
    }
    // Hidden files are included so that a temporary or backup file left in the folder by a save
    // fails the test too.
    EXPECT_EQ(QDir(ini.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Memokura.ini"});
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(badFiles()),
    [](const auto& info) { return std::string(info.param.name); });

// A list that is not compact, and what each command does to it from the title list: every
// entry is its own slot's memo, whatever index it has.
enum class Act { View, Update, Delete, AddThenViewLast, AddThenDeleteLast, NewPasswordThenView };

// One list, one command and the state expected after it. A null shownBody skips the check of the
// editor, and a null question means that the command must show no box.
struct EntryCase {
    const char* name;
    bool compactionFails; // the start's compaction cannot be saved; later saves can
    QByteArray file;
    Act act;
    // A position in Combo1 at the time of the act, so after the add or password change, and not a
    // slot number. In GapBelow the entries 0, 1 and 2 are slots 0, 2 and 3.
    int index; // of the entry acted on
    const char* shownBody; // what the editor showed, for view
    QStringList listed; // afterwards
    const char* question; // of a delete
};

// The title "~" makes a deleted slot: the ten tildes stand unencrypted, Data is empty and body is
// ignored. Wrapping title in a QByteArray compares the text; comparing the bare pointers would
// not.
QByteArray slotLine(int n, const char* title, const char* body)
{
    const QByteArray t = QByteArray(title) == "~" ? QByteArray("~~~~~~~~~~") : enc(title);
    const QByteArray b = QByteArray(title) == "~" ? QByteArray() : enc(body);
    return "Title" + QByteArray::number(n) + "=" + t + "\r\nData" + QByteArray::number(n) + "=" + b + "\r\n";
}

// Deleted slot 1 below B and C.
const QByteArray GapBelow = "[List]\r\n" + slotLine(0, "A", "a") + slotLine(1, "~", "")
    + slotLine(2, "B", "b") + slotLine(3, "C", "c");
// An empty title in slot 2, then a deleted slot 3, then C.
const QByteArray EmptyThenDeleted = "[List]\r\n" + slotLine(0, "A", "a") + slotLine(1, "B", "b")
    + "Title2=\r\nData2=\r\n" + slotLine(3, "~", "") + slotLine(4, "C", "c");

class ListEntryTest : public MemoTest, public ::testing::WithParamInterface<EntryCase> { };

TEST_P(ListEntryTest, EveryEntryIsItsOwnSlotsMemo)
{
    const EntryCase& c = GetParam();
    ini.write(c.file);
    setIniPath(ini.path());
    // The hook fails every save step with EROFS, so the gap stays in the file. It is taken out
    // before the list loads, because the update, delete and password cases need their own saves to
    // work.
    if (c.compactionFails)
        setSaveFaultHook([](SaveStep) { return EROFS; });
    compactListAtStart();
    setSaveFaultHook({});
    LoadTitleList();
    // A failed compaction is reported in exactly one box. It is cleared here so that the checks at
    // the end see only the boxes of the command under test.
    EXPECT_EQ(boxes.size(), c.compactionFails ? 1u : 0u);
    boxes.clear();

    QString shown;
    int opened = 0;
    // Must be called before the key press, which opens the editor in a modal loop; the action then
    // runs from inside that loop and has to close the editor.
    auto watch = [&](bool store) {
        // store is captured by value because the action runs after watch has returned, when its
        // parameter is gone. The other captures are locals of the test and live long enough.
        whenModal([&, store](QWidget* modal) {
            auto* editor = static_cast<frmEdit*>(modal);
            ++opened;
            // Read before any change, so an update case expects the old body "b" here, although
            // "b2" is stored.
            shown = editor->Text1->text();
            if (store) {
                editor->Text2->setText(editor->Text2->text() + "2");
                editor->Text1->setText(editor->Text1->text() + "2");
                editor->Command1->click();
            } else {
                (editor->Command3->isVisible() ? editor->Command3 : editor->Command2)->click();
            }
        });
    };
    // Handles only the single commands. The compound ones do their first half below and then come
    // here with View or Delete.
    auto act = [&](Act a, int index) {
        main->Combo1->setCurrentIndex(index);
        switch (a) {
            case Act::View:
                watch(false);
                pressKey(main->Combo1, Qt::Key_Return);
                break;
            case Act::Update:
                watch(true);
                pressKey(main->Combo1, Qt::Key_Backspace);
                break;
            case Act::Delete: pressKey(main->Combo1, Qt::Key_Delete); break;
            default: break;
        }
    };
    // In EmptyThenDeleted the empty title in slot 2 ends the list after A and B. Adding D fills
    // slot 2, so the list now runs on past the deleted slot 3 to C in slot 4. Entry 3 is therefore
    // slot 4, and an index taken as a slot number would hit the deleted slot.
    if (c.act == Act::AddThenViewLast || c.act == Act::AddThenDeleteLast) {
        whenModal([](QWidget* modal) {
            auto* editor = static_cast<frmEdit*>(modal);
            editor->Text2->setText("D");
            editor->Text1->setText("d");
            editor->Command1->click();
        });
        pressKey(main->Combo1, Qt::Key_Insert);
        act(c.act == Act::AddThenViewLast ? Act::View : Act::Delete, c.index);
    } else if (c.act == Act::NewPasswordThenView) {
        // The change packs the list as it re-keys it.
        const QString oldKey = MemoKey;
        // Both actions are armed before the mouse press: the press opens the menu, and the click
        // on its entry opens the dialog from within. The old key is copied because MemoKey changes
        // along the way.
        whenModal([oldKey](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            submitPasswordChange(dialog, oldKey, QStringLiteral("new"));
        });
        whenPopup([](QMenu* menu) { clickEntry(menu, QStringLiteral("mPass")); });
        QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, body());
        ASSERT_EQ(MemoKey, "new");
        EXPECT_TRUE(isCompact());
        act(Act::View, c.index);
    } else {
        act(c.act, c.index);
    }

    if (c.shownBody) {
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(shown, QString::fromUtf8(c.shownBody));
    }
    if (c.question) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.question));
    } else {
        // The message is evaluated only when the check fails, so boxes[0] is not touched while
        // boxes is empty.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
    EXPECT_EQ(listed(), c.listed);
    // The file says the same once read afresh.
    EXPECT_EQ(memofile::liveTitles(MemoKey), c.listed);
    if (c.act == Act::Update) {
        // B lives in slot 2 above the deleted slot 1, which the update leaves as it is.
        EXPECT_EQ(slot(2), (Memo{"B2", "b2"}));
        EXPECT_EQ(slot(1).title, DeletedMark);
    }
}

// With GapBelow, entry 1 must reach B in slot 2 and entry 2 must reach C in slot 3. Titles and
// bodies differ between slots, so acting on a neighbouring slot shows up in the body, the question
// or the remaining list.
INSTANTIATE_TEST_SUITE_P(Lists, ListEntryTest,
    ::testing::Values(EntryCase{"FailedCompactionViewsTheEntryAboveTheGap", true, GapBelow, Act::View, 1, "b",
                          {"A", "B", "C"}, nullptr},
        EntryCase{
            "FailedCompactionViewsTheLastEntry", true, GapBelow, Act::View, 2, "c", {"A", "B", "C"}, nullptr},
        EntryCase{"FailedCompactionUpdatesItsOwnSlot", true, GapBelow, Act::Update, 1, "b", {"A", "B2", "C"},
            nullptr},
        EntryCase{"FailedCompactionDeletesItsOwnMemo", true, GapBelow, Act::Delete, 1, nullptr, {"A", "C"},
            "「B」を削除していいですか？"},
        EntryCase{"FailedCompactionThenNewPasswordViewsTheEntryAboveTheGap", true, GapBelow,
            Act::NewPasswordThenView, 1, "b", {"A", "B", "C"}, nullptr},
        EntryCase{"FailedCompactionDeletesTheLastMemo", true, GapBelow, Act::Delete, 2, nullptr, {"A", "B"},
            "「C」を削除していいですか？"},
        EntryCase{"AddIntoTheGapThenViewTheMemoAboveTheDeletedSlot", false, EmptyThenDeleted,
            Act::AddThenViewLast, 3, "c", {"A", "B", "D", "C"}, nullptr},
        EntryCase{"AddIntoTheGapThenDeleteTheMemoAboveTheDeletedSlot", false, EmptyThenDeleted,
            Act::AddThenDeleteLast, 3, nullptr, {"A", "B", "D"}, "「C」を削除していいですか？"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
