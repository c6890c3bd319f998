/*
 * Drives the memo editor the way a user does, with key presses and button clicks, and checks what
 * it shows, what it writes to the memo file and how much text its boxes accept. Tests that need
 * the whole round trip register a handler with whenModal, then press a key on the main window's
 * list; the editor opens, is worked and closes inside that key press, so the checks after it see
 * the result. Tests of the boxes alone open the editor through showEditorToAdd and work it
 * directly. EditMode selects the mode and is set before the editor is loaded. The fixture's ini
 * stands for the file on disk, and boxes collects the messages that were shown.
 */
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include <cerrno>

#include "dialogs/frmedit.h"
#include "dialogs/textbox.h"
#include "memofixture.h"
#include "memotexts.h"
#include "platform/core/safesave.h"
#include "store/memorules.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// What the two boxes hold when the editor is loaded by itself, whatever the mode. A memo's own
// text appears when the main window opens the editor on it.
const QString DesignTitle = QStringLiteral("タイトルを入力してください");
const QString DesignBody = QStringLiteral("メモを入力して下さい\r\n");
// The middle memo has neighbours on both sides, so a write to the wrong slot shows up, and its
// body has a line break to carry through.
const std::vector<Memo> ThreeMemos = {{"a", "1"}, {"b", "two\r\nlines"}, {"c", "3"}};

// Replaces a box's text as a user does: select all, then type; "\n" is the Enter key.
void retype(QWidget* box, const QString& text)
{
    // The old text is deleted before typing, so an empty text also works: it splits into one empty
    // piece and leaves the box empty.
    pressKey(box, Qt::Key_A, Qt::ControlModifier);
    pressKey(box, Qt::Key_Delete);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Enter goes between pieces, so a trailing "\n" counts: " x \n" splits into " x " and "",
        // and the box ends with a line break.
        if (i > 0)
            pressKey(box, Qt::Key_Return);
        typeText(box, lines[i]);
    }
}

// The key of the main window that opens the editor in a mode.
Qt::Key keyFor(const QString& mode)
{
    // Whatever is neither DISP nor EDIT falls through to Insert, the key for ADD.
    return mode == "DISP" ? Qt::Key_Return : mode == "EDIT" ? Qt::Key_Backspace : Qt::Key_Insert;
}

struct LookCase {
    const char* mode;
    // Compared even where the button is hidden: DISP expects "OK" on a button that storeShown says
    // is not visible.
    const char* storeCaption;
    bool storeShown, cancelShown, closeShown;
};

class EditorLookTest : public MemoTest, public ::testing::WithParamInterface<LookCase> { };

TEST_P(EditorLookTest, ShowsTheButtonsOfItsMode)
{
    const LookCase& c = GetParam();
    // Set before loading, as in showEditorToAdd, because captions and visible buttons are expected
    // to follow from it.
    EditMode = QString::fromLatin1(c.mode);
    frmEdit* editor = loadEditor();
    // Proves that the handler ran. Without it the test would pass with none of the expectations
    // below evaluated; it is set after the ASSERT, so a wrong window leaves it false too.
    bool checked = false;
    whenModal([&](QWidget* modal) {
        ASSERT_EQ(modal, editor);
        checked = true;
        EXPECT_EQ(editor->windowTitle(), "Memokura");
        EXPECT_EQ(editor->size(), QSize(350, 257));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        EXPECT_EQ(editor->minimumSize(), editor->maximumSize());
        const Qt::WindowFlags flags = editor->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(editor->windowIcon().isNull());
        const QRect screen = editor->screen()->geometry();
        // QRect::center() rounds to whole pixels, so a centred window may be one pixel off.
        EXPECT_LE(std::abs(editor->frameGeometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(editor->frameGeometry().center().y() - screen.center().y()), 1);

        EXPECT_EQ(editor->Text2->text(), DesignTitle);
        EXPECT_EQ(editor->Text1->text(), DesignBody);
        EXPECT_EQ(editor->Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(editor->Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(editor->Command1->text(), QString::fromUtf8(c.storeCaption));
        EXPECT_EQ(editor->Command2->text(), "キャンセル");
        EXPECT_EQ(editor->Command3->text(), "閉じる");
        EXPECT_TRUE(editor->Command3->isDefault());
        EXPECT_EQ(editor->Command1->isVisible(), c.storeShown);
        EXPECT_EQ(editor->Command2->isVisible(), c.cancelShown);
        EXPECT_EQ(editor->Command3->isVisible(), c.closeShown);
        EXPECT_EQ(QApplication::focusWidget(), editor->Text2);

        // Esc does nothing, from either box.
        pressKey(editor->Text2, Qt::Key_Escape);
        pressKey(editor->Text1, Qt::Key_Escape);
        EXPECT_EQ(loadedEditor(), editor);
        EXPECT_TRUE(editor->isVisible());
        // Tab walks title, body, then the first button shown.
        pressKey(editor->Text2, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), editor->Text1);
        pressKey(editor->Text1, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), c.storeShown ? editor->Command1 : editor->Command3);
        // Tab moved the focus out of the body and left no tab character in it.
        EXPECT_EQ(editor->Text1->text(), DesignBody);
        // Ends the modal loop, so that showModal below returns.
        editor->close();
    });
    forms::showModal(editor);
    unloadEditor();
    EXPECT_TRUE(checked);
}

// The mode is compared with its case: "edit" gets the caption "OK" like DISP, yet shows the store
// and cancel buttons instead of the close button.
INSTANTIATE_TEST_SUITE_P(Modes, EditorLookTest,
    ::testing::Values(LookCase{"DISP", "OK", false, false, true}, LookCase{"EDIT", "更新", true, true, false},
        LookCase{"ADD", "追加", true, true, false}, LookCase{"edit", "OK", true, true, false}),
    [](const auto& info) {
        // Gives this row a name that says what it proves, rather than one differing from "EDIT"
        // only in case.
        return std::string(info.param.mode) == "edit" ? std::string("LowerCaseIsNoMode")
                                                      : std::string(info.param.mode);
    });

// EnterInBody closes the editor in DISP only; in the other modes it adds a line and the test
// cancels afterwards.
enum class Close { Store, Cancel, CloseButton, CloseBox, EnterInBody };

struct StoreCase {
    const char* name;
    const char* mode;
    const char* title; // retyped, or null to leave the box as it opened
    // Null leaves the box alone as for the title, while "" is retyped and so empties it.
    const char* body;
    Close close;
    std::vector<Memo> after; // slots 0.. afterwards; empty: the file is unchanged
    int selected; // index selected afterwards
};

class EditorStoreTest : public MemoTest, public ::testing::WithParamInterface<StoreCase> { };

// Opens the editor on slot 1, changes the boxes, leaves in one of five ways, then compares the
// file, the list and the selection with the row.
TEST_P(EditorStoreTest, WritesOnlyWhatItsModeStores)
{
    const StoreCase& c = GetParam();
    useMemos(ThreeMemos);
    // Selecting 1 rather than 0 lets the last check tell an untouched selection from one that was
    // reset to the first entry.
    main->Combo1->setCurrentIndex(1);
    // The raw bytes are kept, so even a rewrite that holds the same memos in a different form
    // counts as a change.
    const QByteArray before = ini.bytes();

    whenModal([&](QWidget* modal) {
        auto* editor = static_cast<frmEdit*>(modal);
        if (c.title)
            retype(editor->Text2, QString::fromUtf8(c.title));
        if (c.body)
            retype(editor->Text1, QString::fromUtf8(c.body));
        switch (c.close) {
            case Close::Store: editor->Command1->click(); break;
            case Close::Cancel: editor->Command2->click(); break;
            case Close::CloseButton: editor->Command3->click(); break;
            case Close::CloseBox: editor->close(); break;
            case Close::EnterInBody:
                editor->Text1->moveCursor(QTextCursor::End);
                pressKey(editor->Text1, Qt::Key_Return);
                break;
        }
        // Enter breaks the line where a store button is shown; every other way closes.
        const bool staysOpen = c.close == Close::EnterInBody && QLatin1String(c.mode) != "DISP";
        // When the editor has closed, none is loaded any more, so the pointer is used below only
        // if it stayed open.
        EXPECT_EQ(loadedEditor() != nullptr, staysOpen);
        if (staysOpen) {
            // The slot still holds "two\r\nlines" while the box holds "two\r\nlines\r\n": the new
            // line is in the box and not in the file.
            EXPECT_EQ(editor->Text1->text(), slot(1).body + "\r\n");
            // The handler has to close the editor itself here, or the key press that opened it
            // would not return.
            editor->Command2->click();
        }
    });
    // The handler above runs inside this call, and the editor is gone when it returns.
    pressKey(main->Combo1, keyFor(QString::fromLatin1(c.mode)));

    if (c.after.empty()) {
        EXPECT_EQ(ini.bytes(), before);
        EXPECT_EQ(listed(), (QStringList{"a", "b", "c"}));
    } else {
        QStringList titles;
        for (size_t n = 0; n < c.after.size(); ++n) {
            EXPECT_EQ(slot(int(n)), c.after[n]) << n;
            titles << c.after[n].title;
        }
        // The slot after the last expected one must have no title: slot 3 after an update, slot 4
        // after an add. This catches an update that appends instead of replacing.
        EXPECT_TRUE(ReadIni("List", titleKey(int(c.after.size()))).isEmpty());
        EXPECT_EQ(listed(), titles);
    }
    // Storing leaves the first entry selected, and so does leaving ADD without storing. Viewing,
    // or dropping an update, keeps 1.
    EXPECT_EQ(main->Combo1->currentIndex(), c.selected);
}

// Texts are expected back exactly as typed: the title " b2  " keeps its blanks, the body " x \n"
// is stored as " x \r\n", and a title of blanks alone is accepted, unlike an empty one, which
// EditorRefusalTest covers.
INSTANTIATE_TEST_SUITE_P(Modes, EditorStoreTest,
    ::testing::Values(
        StoreCase{"ViewClosedStoresNothing", "DISP", "changed", "changed", Close::CloseButton, {}, 1},
        StoreCase{"ViewClosedByEnterInBody", "DISP", nullptr, nullptr, Close::EnterInBody, {}, 1},
        StoreCase{"ViewClosedByCloseBox", "DISP", "changed", nullptr, Close::CloseBox, {}, 1},
        StoreCase{"UpdateStoresTitleAndBodyOfTheSlot", "EDIT", "b2", "new\nbody ", Close::Store,
            {{"a", "1"}, {"b2", "new\r\nbody "}, {"c", "3"}}, 0},
        StoreCase{"UpdateKeepsBlanksUntrimmed", "EDIT", " b2  ", " x \n", Close::Store,
            {{"a", "1"}, {" b2  ", " x \r\n"}, {"c", "3"}}, 0},
        StoreCase{"UpdateBlankTitleIsATitle", "EDIT", "   ", "x", Close::Store,
            {{"a", "1"}, {"   ", "x"}, {"c", "3"}}, 0},
        StoreCase{"UpdateEmptyBodyIsStored", "EDIT", nullptr, "", Close::Store,
            {{"a", "1"}, {"b", ""}, {"c", "3"}}, 0},
        StoreCase{"UpdateCancelledStoresNothing", "EDIT", "b2", "x", Close::Cancel, {}, 1},
        StoreCase{"UpdateClosedByCloseBox", "EDIT", "b2", "x", Close::CloseBox, {}, 1},
        StoreCase{"UpdateEnterInBodyIsALineBreak", "EDIT", nullptr, nullptr, Close::EnterInBody, {}, 1},
        StoreCase{"AddStoresDesignTextsUntouched", "ADD", nullptr, nullptr, Close::Store,
            {{"a", "1"}, {"b", "two\r\nlines"}, {"c", "3"},
                {"タイトルを入力してください", "メモを入力して下さい\r\n"}},
            0},
        StoreCase{"AddStoresAtTheEnd", "ADD", "d", "dd", Close::Store,
            {{"a", "1"}, {"b", "two\r\nlines"}, {"c", "3"}, {"d", "dd"}}, 0},
        StoreCase{"AddBlankTitleIsATitle", "ADD", " ", "dd", Close::Store,
            {{"a", "1"}, {"b", "two\r\nlines"}, {"c", "3"}, {" ", "dd"}}, 0},
        StoreCase{"AddCancelledStoresNothingButReloads", "ADD", "d", "dd", Close::Cancel, {}, 0},
        StoreCase{"AddClosedByCloseBox", "ADD", "d", nullptr, Close::CloseBox, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window over a file of its own, for the memo editor.
// The editor open for a new memo, as Insert opens it.
frmEdit* showEditorToAdd()
{
    EditMode = QStringLiteral("ADD");
    frmEdit* editor = loadEditor();
    // Not modal: the call returns at once, so the caller works the boxes itself without whenModal.
    editor->show();
    return editor;
}

class EditorTest : public MemoTest { };

TEST_F(EditorTest, EnterInTheTitleMovesToTheBodyAndEnterInTheBodyBreaksTheLine)
{
    useMemos(ThreeMemos);
    whenModal([&](QWidget* modal) {
        auto* editor = static_cast<frmEdit*>(modal);
        // QApplication::focusWidget() reports a widget only while its window is active, so the
        // focus checks have to wait for that.
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        editor->Text2->setFocus();
        pressKey(editor->Text2, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), editor->Text1);
        EXPECT_TRUE(editor->isVisible());
        editor->Text1->moveCursor(QTextCursor::End);
        pressKey(editor->Text1, Qt::Key_Return);
        // Shift+Enter in a Qt text box normally inserts U+2028 instead of a new paragraph; text()
        // must give "\r\n" for both.
        pressKey(editor->Text1, Qt::Key_Return, Qt::ShiftModifier);
        typeText(editor->Text1, "x");
        EXPECT_EQ(editor->Text1->text(), "1\r\n\r\nx");
        editor->Command1->click();
    });
    pressKey(main->Combo1, Qt::Key_Backspace);
    // Nothing was selected by the test, so the editor opened on the first memo.
    EXPECT_EQ(slot(0), (Memo{"a", "1\r\n\r\nx"}));
}

TEST_F(EditorTest, LineBreaksFromTheFileShowAsLinesAndGoBackAsCrLf)
{
    const QString stored = QStringLiteral("one\r\ntwo\r\n\r\nthree\r\n");
    useMemos({{"t", stored}});
    whenModal([&](QWidget* modal) {
        auto* editor = static_cast<frmEdit*>(modal);
        // Four line breaks make five blocks: "one", "two", an empty one, "three" and the empty one
        // after the last break.
        EXPECT_EQ(editor->Text1->blockCount(), 5);
        EXPECT_EQ(editor->Text1->document()->findBlockByNumber(1).text(), "two");
        EXPECT_EQ(editor->Text1->text(), stored);
        editor->Command1->click();
    });
    pressKey(main->Combo1, Qt::Key_Backspace);
    // Stored again without an edit, the body must not change, neither in its empty line nor in its
    // trailing break.
    EXPECT_EQ(slot(0).body, stored);
}

TEST_F(EditorTest, AddGoesToTheFirstFreeSlot)
{
    struct Case {
        QByteArray file;
        int slot;
    };
    const std::vector<Memo> four = {{"0", ""}, {"1", ""}, {"2", ""}, {"3", ""}};
    std::vector<Memo> five = four, fourAndDeleted = four;
    five.push_back({"4", ""});
    // A deleted memo at the end frees its slot: after four memos and one deleted, the new memo
    // goes to slot 4, whereas five live memos push it to 5.
    fourAndDeleted.push_back(memofile::deleted());
    for (const Case& c : {Case{listOf(five, MemoKey), 5}, Case{listOf(fourAndDeleted, MemoKey), 4},
             Case{listOf({memofile::deleted()}, MemoKey), 0}, Case{"", 0}}) {
        // The file is written behind the program's back, so the title list has to be loaded again
        // before the key is pressed.
        ini.write(c.file);
        LoadTitleList();
        whenModal([](QWidget* modal) {
            auto* editor = static_cast<frmEdit*>(modal);
            retype(editor->Text2, "new");
            retype(editor->Text1, "body");
            editor->Command1->click();
        });
        pressKey(main->Combo1, Qt::Key_Insert);
        EXPECT_EQ(slot(c.slot), (Memo{"new", "body"})) << c.slot;
        EXPECT_EQ(listed().last(), "new");
    }
}

enum class Box { Title, Body };
enum class How { Type, Paste }; // typing: "\n" is the Enter key

// One way of entering text into a box that already holds some: start and cursor set the scene,
// input is typed or pasted, expected is the whole text afterwards.
struct LimitCase {
    const char* name;
    Box box;
    QString start;
    int cursor; // position (UTF-16) the cursor starts at; -1 for the end
    How how;
    QString input;
    QString expected;
};

class TextLimitTest : public MemoTest, public ::testing::WithParamInterface<LimitCase> { };

TEST_P(TextLimitTest, HoldsForTypingAndPastingInCharacters)
{
    const LimitCase& c = GetParam();
    frmEdit* editor = showEditorToAdd();
    // The two boxes are of different classes, so one arm is cast to give the conditional a common
    // type.
    QWidget* box = c.box == Box::Title ? static_cast<QWidget*>(editor->Text2) : editor->Text1;
    if (c.box == Box::Title) {
        editor->Text2->setText(c.start);
        // The cursor is placed after the text, since a position means nothing before the text is
        // there.
        editor->Text2->setCursorPosition(c.cursor < 0 ? int(c.start.size()) : c.cursor);
    } else {
        editor->Text1->setText(c.start);
        QTextCursor cursor = editor->Text1->textCursor();
        if (c.cursor < 0)
            cursor.movePosition(QTextCursor::End);
        else
            cursor.setPosition(c.cursor);
        // textCursor() returns a copy, so moving it has no effect on the box until it is set back.
        editor->Text1->setTextCursor(cursor);
    }
    box->setFocus();

    if (c.how == How::Type) {
        // Splits like retype but does not clear the box first, because the text already there
        // decides how much room is left.
        const QStringList lines = c.input.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                pressKey(box, Qt::Key_Return);
            typeText(box, lines[i]);
        }
    } else {
        QApplication::clipboard()->setText(c.input);
        pressKey(box, Qt::Key_V, Qt::ControlModifier);
    }

    const QString text = c.box == Box::Title ? editor->Text2->text() : editor->Text1->text();
    EXPECT_EQ(text.size(), c.expected.size());
    // Compared as a bool so that a failure does not print two texts of up to 10000 characters; the
    // sizes above tell how far off the result is.
    EXPECT_TRUE(text == c.expected);
}

QString times(const QString& s, int n) { return s.repeated(n); }
// One character but two UTF-16 units. Fifty of them fill the title although its size() is then
// 100, which is why the limits cannot be checked with size().
const QString Emoji = QStringLiteral("😀");

// The title holds 50 characters and the body 10000, with a line break in the body counting two. So
// 3332 lines of "x\r\n" take 9996 and leave room for "abcd", while 3333 take 9999 and leave room
// for "a". A paste gives up its own end and not the text behind the cursor: with 48 in the title,
// "12345" pasted at 1 gives "a12b...". What does not fit whole, such as a break with one place
// left, is dropped, and so is all that follows it.
INSTANTIATE_TEST_SUITE_P(Limits, TextLimitTest,
    ::testing::Values(
        LimitCase{"TitleTakesNo51stTyped", Box::Title, "", -1, How::Type, times("x", 51), times("x", 50)},
        LimitCase{"TitleTakesJapaneseToFifty", Box::Title, times("あ", 49), -1, How::Type, "いう",
            times("あ", 49) + "い"},
        LimitCase{"TitleEmojiCountsOne", Box::Title, "", -1, How::Type, times(Emoji, 51), times(Emoji, 50)},
        LimitCase{"TitlePasteIsCutToTheRoomLeft", Box::Title, times("x", 45), -1, How::Paste, "0123456789",
            times("x", 45) + "01234"},
        LimitCase{"TitlePasteIntoTheMiddleKeepsWhatFollows", Box::Title, "ab" + times("x", 46), 1, How::Paste,
            "12345", "a12b" + times("x", 46)},
        LimitCase{"TitlePasteNeverSplitsAPair", Box::Title, times("x", 49), -1, How::Paste, Emoji + Emoji,
            times("x", 49) + Emoji},
        LimitCase{"TitlePasteOfLinesIsOneLine", Box::Title, "", -1, How::Paste, "a\r\nb\nc", "a"},
        LimitCase{"TitlePasteCutAtLineFeed", Box::Title, "", -1, How::Paste, "ab\ncd", "ab"},
        LimitCase{"TitlePasteCutAtCarriageReturn", Box::Title, "", -1, How::Paste, "ab\rcd", "ab"},
        LimitCase{"TitlePasteOfLinesIntoTheMiddle", Box::Title, "xy", 1, How::Paste, "12\r\n34", "x12y"},
        LimitCase{"TitlePasteStartingWithABreakAddsNothing", Box::Title, "xy", 1, How::Paste, "\n34", "xy"},
        LimitCase{"BodyTakesNo10001stTyped", Box::Body, times("x", 9999), -1, How::Type, "ab",
            times("x", 9999) + "a"},
        LimitCase{"BodyEmojiCountsOne", Box::Body, times("x", 9999), -1, How::Type, Emoji + "z",
            times("x", 9999) + Emoji},
        LimitCase{"BodyPasteIsCutToTheRoomLeft", Box::Body, times("x", 9990), -1, How::Paste, times("y", 20),
            times("x", 9990) + times("y", 10)},
        LimitCase{"BodyLineBreakCountsTwo", Box::Body, times("x", 9997), -1, How::Paste, "a\r\nbc",
            times("x", 9997) + "a\r\n"},
        LimitCase{"BodyPasteNeverSplitsALineBreak", Box::Body, times("x", 9999), -1, How::Paste, "\r\nz",
            times("x", 9999)},
        LimitCase{
            "BodyEnterNeedsRoomForTwo", Box::Body, times("x", 9999), -1, How::Type, "\n", times("x", 9999)},
        LimitCase{"BodyEnterTakesTheLastTwo", Box::Body, times("x", 9998), -1, How::Type, "\nz",
            times("x", 9998) + "\r\n"},
        LimitCase{"BodyLinesAlreadyThereCountTwo", Box::Body, times("x\r\n", 3332), -1, How::Type, "abcd",
            times("x\r\n", 3332) + "abcd"},
        LimitCase{"BodyLinesAlreadyThereLeaveNoMore", Box::Body, times("x\r\n", 3333), -1, How::Type, "ab",
            times("x\r\n", 3333) + "a"},
        LimitCase{"BodyPasteIntoTheMiddle", Box::Body, "ab" + times("x", 9996), 1, How::Paste, "123456",
            "a12b" + times("x", 9996)},
        LimitCase{"BodyPasteUnderTheLimitIsWhole", Box::Body, "", -1, How::Paste, "p\r\nq\rr\ns",
            "p\r\nq\r\nr\r\ns"}),
    [](const auto& info) { return std::string(info.param.name); });

class EditorTextsTest : public MemoTest, public ::testing::WithParamInterface<MemoTextCase> { };

// Pasted whole into an empty box, a text the store takes stays exactly as it will be stored and
// counts as the store counts it; one the store refuses is cut.
TEST_P(EditorTextsTest, KeepWhatTheStoreTakesAndCutWhatItRefuses)
{
    const MemoTextCase& c = GetParam();
    const bool title = c.part == MemoPart::Title;
    frmEdit* editor = showEditorToAdd();
    QWidget* box = title ? static_cast<QWidget*>(editor->Text2) : editor->Text1;
    // Both boxes open with the design texts, which would take up room and mix with the pasted
    // text.
    editor->Text2->clear();
    editor->Text1->clear();
    box->setFocus();
    QApplication::clipboard()->setText(c.text);
    pressKey(box, Qt::Key_V, Qt::ControlModifier);

    const QString held = title ? editor->Text2->text() : editor->Text1->text();
    QString asStored = c.text;
    // "\r\n" comes first in the pattern so that the pair is replaced as one break; matched singly,
    // "a\r\nb" would become "a\r\n\r\nb".
    if (!title)
        asStored.replace(QRegularExpression(QStringLiteral("\r\n|[\r\n\u2028\u2029]")), "\r\n");
    const bool kept = held == asStored;
    EXPECT_EQ(kept, c.taken) << "the box holds " << characterCount(held) << " characters";
    // Asks the store's own rule as well, so the table, the editor and the store must all agree.
    // The part not under test gets a valid filler, "t" or an empty body, and cannot cause a
    // refusal.
    EXPECT_EQ(kept, checkMemo(title ? c.text : "t", title ? "" : c.text, Format::Vault).ok())
        << "the editor and the store disagree";
    // A refused text must have been shortened, not merely altered: the box ends up with fewer
    // characters than the row counts.
    if (kept)
        EXPECT_EQ(characterCount(held), c.stored);
    else
        EXPECT_LT(characterCount(held), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, EditorTextsTest, ::testing::ValuesIn(memoTextCases()),
    [](const auto& info) { return memoTextRowName(info.param); });

TEST_F(EditorTest, PastingOverASelectionGainsItsRoom)
{
    frmEdit* editor = showEditorToAdd();
    editor->Text2->setText(times("x", 50));
    editor->Text2->setSelection(0, 10);
    QApplication::clipboard()->setText(times("y", 12));
    pressKey(editor->Text2, Qt::Key_V, Qt::ControlModifier);
    // The selected 10 make room for 10 of the 12 pasted characters, and 10 + 40 is the full 50
    // again.
    EXPECT_EQ(editor->Text2->text(), times("y", 10) + times("x", 40));

    editor->Text1->setText(times("x", 10000));
    QTextCursor cursor = editor->Text1->textCursor();
    cursor.setPosition(0);
    // KeepAnchor leaves the anchor at 0, which selects the first three characters.
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    editor->Text1->setTextCursor(cursor);
    typeText(editor->Text1, "z");
    // 10000 - 3 + 1 = 9998: a full body still takes typing when the selection makes room.
    EXPECT_EQ(editor->Text1->text(), "z" + times("x", 9997));
}

TEST_F(EditorTest, FullBodiesAreStoredAsFortyThousandAndReadBackWhole)
{
    // Pasted into an empty body: 10000 characters, then line breaks of which 5000 fit.
    const QString japanese = QStringLiteral("金庫の暗証番号ｱｲｳ12").repeated(1000);
    // Both texts are 12000 long, more than fits: 12 characters a thousand times, and 6000 breaks
    // of two.
    const QString breaks = QStringLiteral("\r\n").repeated(6000);
    for (const QString& pasted : {japanese, breaks}) {
        // Cutting by UTF-16 units equals cutting by characters here, as the text has no surrogate
        // pairs, and an even cut leaves 5000 whole breaks.
        const QString body = pasted.left(10000);
        useMemos({{"t", "old"}});
        whenModal([&](QWidget* modal) {
            auto* editor = static_cast<frmEdit*>(modal);
            editor->Text1->clear();
            QApplication::clipboard()->setText(pasted);
            pressKey(editor->Text1, Qt::Key_V, Qt::ControlModifier);
            editor->Command1->click();
        });
        pressKey(main->Combo1, Qt::Key_Backspace);
        // The raw value in the file is 40000 long for both texts, four for each character counted,
        // whether the body is Japanese or nothing but line breaks.
        EXPECT_EQ(ReadIni("List", "Data0").size(), 40000);
        // Declared outside the handler, because the editor is gone when the key press returns.
        QString shown;
        whenModal([&](QWidget* modal) {
            auto* editor = static_cast<frmEdit*>(modal);
            shown = editor->Text1->text();
            // In view mode the close button is the one shown.
            editor->Command3->click();
        });
        pressKey(main->Combo1, Qt::Key_Return);
        EXPECT_TRUE(shown == body) << shown.size();
    }
}

enum class Fault { None, SaveFails };

struct RefusalCase {
    const char* name;
    const char* mode;
    const char* title;
    const char* body;
    Fault fault;
    const char* message; // the stop message starts with this
};

class EditorRefusalTest : public MemoTest, public ::testing::WithParamInterface<RefusalCase> { };

// Tries to store a memo that must be refused, records the editor's state while it is still open,
// then cancels and checks the message and the file.
TEST_P(EditorRefusalTest, StaysOpenWithBothTextsAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    useMemos(ThreeMemos);
    const QByteArray before = ini.bytes();
    const QString title = QString::fromUtf8(c.title), body = QString::fromUtf8(c.body);
    // Makes the write step report a full disk, while the other steps report no error.
    if (c.fault == Fault::SaveFails)
        setSaveFaultHook([](SaveStep step) { return step == SaveStep::Write ? ENOSPC : 0; });

    bool stayed = false;
    whenModal([&](QWidget* modal) {
        auto* editor = static_cast<frmEdit*>(modal);
        // Set directly rather than typed, so the texts reach the store button exactly as the row
        // gives them.
        editor->Text2->setText(title);
        editor->Text1->setText(body);
        editor->Command1->click();
        // Taken before the cancel below, which closes the editor in any case.
        stayed = loadedEditor() == editor && editor->isVisible();
        EXPECT_EQ(editor->Text2->text(), title);
        EXPECT_EQ(editor->Text1->text(), body);
        editor->Command2->click();
    });
    pressKey(main->Combo1, keyFor(QString::fromLatin1(c.mode)));
    // Cleared before the ASSERT below, which may leave the test early and would otherwise let the
    // fault reach later tests.
    setSaveFaultHook({});

    EXPECT_TRUE(stayed);
    // One message and no more: the cancel that follows must not bring up another. The check also
    // guards the reads of boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.message))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    if (c.fault == Fault::SaveFails)
        EXPECT_TRUE(boxes[0].text.contains(ini.path()));
    EXPECT_EQ(ini.bytes(), before);
}

// The message lists just the characters that cannot be stored: "ok\r\n😀 €" gives "😀€", without the
// break or the blank between them.
INSTANTIATE_TEST_SUITE_P(Refusals, EditorRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyTitleOnUpdate", "EDIT", "", "body", Fault::None, "タイトルを入力して下さい"},
        RefusalCase{"EmptyTitleOnAdd", "ADD", "", "body", Fault::None, "タイトルを入力して下さい"},
        RefusalCase{"UnencodableTitle", "EDIT", "한글 title", "body", Fault::None,
            "使用できない文字が含まれています：한글"},
        RefusalCase{"UnencodableBody", "ADD", "title", "ok\r\n😀 €", Fault::None,
            "使用できない文字が含まれています：😀€"},
        RefusalCase{"FailedSaveOnUpdate", "EDIT", "b2", "typed\r\ntext", Fault::SaveFails,
            "設定ファイルに書き込めませんでした。"},
        RefusalCase{"FailedSaveOnAdd", "ADD", "d", "typed\r\ntext", Fault::SaveFails,
            "設定ファイルに書き込めませんでした。"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Data of a paste as a clipboard owner hands it over: gone after the first read when it
// quit during the paste, dropped by the clipboard (deleted) when first asked, or empty or
// malformed.
enum class Offer { VanishesAfterRead, DroppedWhenAsked, NoFormats, TextWithoutData, BadUtf8 };

// Qt reads clipboard data through these three virtual functions. Each calls ask() before touching
// a member, because ask() may have deleted the object.
class OfferedData : public QMimeData {
public:
    // The counter belongs to the test, since this object may be deleted before the count is read.
    OfferedData(Offer offer, int* asksAfterGone) : m_offer(offer), m_asksAfterGone(asksAfterGone) { }

    bool hasFormat(const QString& format) const override
    {
        // Returns a constant, as the members are gone. Saying yes also tempts the reader to ask
        // again, which is the mistake to be caught.
        if (!ask())
            return true;
        return m_offer != Offer::NoFormats && format.startsWith(QLatin1String("text/plain"));
    }
    QStringList formats() const override
    {
        // The order matters: when ask() is false, the || stops before m_offer is read.
        if (!ask() || m_offer == Offer::NoFormats)
            return {};
        return {"text/plain;charset=utf-8", "text/plain"};
    }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (!ask() || !format.startsWith(QLatin1String("text/plain")))
            return {};
        switch (m_offer) {
            // The text is handed out once; from here on, a further question of any kind is counted
            // by ask().
            case Offer::VanishesAfterRead: m_gone = true; return QByteArray("pasted\ntext");
            case Offer::BadUtf8: return QByteArray("ok\xff\xfe\xc3");
            // TextWithoutData ends here: the format is announced but an invalid QVariant comes
            // back.
            default: return {};
        }
    }

private:
    // False when this data no longer exists: the clipboard has replaced and deleted it, as
    // the platform's clipboard does when the owner goes away. Nothing of it is touched then.
    bool ask() const
    {
        if (m_gone)
            ++*m_asksAfterGone;
        if (m_offer != Offer::DroppedWhenAsked)
            return true;
        // Deletes this: a second ask would read freed memory, which the sanitizer build reports.
        QApplication::clipboard()->setMimeData(new QMimeData);
        // Nothing but a constant may follow the deletion above.
        return false;
    }

    Offer m_offer;
    int* m_asksAfterGone;
    // Mutable because the functions Qt calls to read the data are const.
    mutable bool m_gone = false;
};

struct OfferCase {
    const char* name;
    Offer offer;
    const char* title; // the title box afterwards
    const char* body; // the body box afterwards
};

class PasteOfferTest : public MemoTest, public ::testing::WithParamInterface<OfferCase> { };

// Ctrl+A, Ctrl+V in each box with data on the clipboard that misbehaves: each box reads it
// once, keeps what arrived and asks nothing more of it.
TEST_P(PasteOfferTest, InsertsWhatArrivedAndNeverAsksAgain)
{
    const OfferCase& c = GetParam();
    frmEdit* editor = showEditorToAdd();
    for (QWidget* box : {static_cast<QWidget*>(editor->Text2), static_cast<QWidget*>(editor->Text1)}) {
        int asksAfterGone = 0;
        // The clipboard takes ownership, so the test neither keeps a pointer to the data nor
        // deletes it.
        QApplication::clipboard()->setMimeData(new OfferedData(c.offer, &asksAfterGone));
        box->setFocus();
        pressKey(box, Qt::Key_A, Qt::ControlModifier);
        pressKey(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(asksAfterGone, 0) << box->objectName().toStdString();
        // Drops the data while asksAfterGone still exists, as the data holds a pointer to it.
        QApplication::clipboard()->clear();
    }
    // What was selected is replaced by what arrived; when nothing arrived it stays.
    EXPECT_EQ(editor->Text2->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(editor->Text1->text(), QString::fromUtf8(c.body));
}

// The design texts once more as UTF-8, because OfferCase holds plain C strings.
const char* const DesignTitleUtf8 = "タイトルを入力してください";
const char* const DesignBodyUtf8 = "メモを入力して下さい\r\n";

// The title keeps "pasted" and stops at the break, while the body takes both lines. In
// "ok\xff\xfe\xc3" the last three bytes are each invalid, the last being a lead byte with nothing
// after it, so three U+FFFD follow "ok". The rows in between deliver no text, and the selected
// design texts must survive.
INSTANTIATE_TEST_SUITE_P(Offers, PasteOfferTest,
    ::testing::Values(
        OfferCase{"OwnerQuitAfterTheRead", Offer::VanishesAfterRead, "pasted", "pasted\r\ntext"},
        OfferCase{"DataDroppedWhenFirstAsked", Offer::DroppedWhenAsked, DesignTitleUtf8, DesignBodyUtf8},
        OfferCase{"NoFormatsAtAll", Offer::NoFormats, DesignTitleUtf8, DesignBodyUtf8},
        OfferCase{"TextFormatWithoutData", Offer::TextWithoutData, DesignTitleUtf8, DesignBodyUtf8},
        OfferCase{"MalformedUtf8", Offer::BadUtf8, "ok\uFFFD\uFFFD\uFFFD", "ok\uFFFD\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
