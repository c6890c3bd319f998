/*
 * Sends keys, double-clicks and popup clicks to the main window and checks which command runs,
 * what mode it leaves in EditMode, which dialog opens, which message boxes appear and what the
 * settings file holds afterwards. Dialogs and popups open inside the call that sends the input, so
 * whatever is to answer them (EditorWatch, whenModal, whenPopup or a local timer) has to be in
 * place before that call. The table-driven tests run one body over many rows, and the single tests
 * cover list reloading, popup contents, deletion and failed saves. Most of them start with
 * useMemos, which fills both the file and the list and leaves the first entry selected.
 */
#include <QAction>
#include <QCursor>
#include <QPushButton>

#include <cerrno>

#include "dialogs/frmedit.h"
#include "dialogs/textbox.h"
#include "mainwin/frmmenu.h"
#include "memofixture.h"
#include "platform/core/safesave.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// What an open editor shows of its mode: the store button's caption, or "閉じる" alone.
QString modeShown(const frmEdit* editor)
{
    // isHidden reads each button's own hide flag, so the answer does not depend on whether the
    // window around it is already on screen.
    if (!editor->Command3->isHidden() && editor->Command1->isHidden() && editor->Command2->isHidden())
        return QStringLiteral("閉じる");
    // Every other combination of buttons ends here, so a view mode that left the store button
    // showing would be reported by its caption and fail the comparison with "閉じる".
    return editor->Command1->text();
}

// Watches for the editor while a command runs, notes how it opened and closes it by
// storing (or by "閉じる" in view mode).
class EditorWatch {
public:
    // Construct it before sending the input. The modal editor keeps the sending call from
    // returning, and the timer does its work from the event loop that runs meanwhile. The lambda
    // holds this, and since the timer is a member it stops when the watch goes out of scope.
    EditorWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast gives null when no modal widget is active or when it is some other dialog,
            // which is then left alone.
            auto* editor = qobject_cast<frmEdit*>(QApplication::activeModalWidget());
            if (!editor || editor == m_seen)
                return;
            // Remembered so that a later tick that still finds this editor active neither counts
            // nor clicks it twice. Being a QPointer, it turns null when the editor is destroyed,
            // so a later editor at the same address still counts as new.
            m_seen = editor;
            ++opened;
            // Mode and texts are read before the click, because the click closes the editor.
            mode = modeShown(editor);
            title = editor->Text2->text();
            body = editor->Text1->text();
            (editor->Command1->isHidden() ? editor->Command3 : editor->Command1)->click();
        });
        m_timer.start(5);
    }
    int opened = 0;
    QString mode, title, body;

private:
    QTimer m_timer;
    QPointer<frmEdit> m_seen;
};

enum class Via { Key, DblClick, Popup };
// What the file must look like after a command. Slot 0 is the one affected because the first entry
// is selected; adding goes to the first free slot instead.
enum class Writes { Nothing, SameTextsInSlot0, DesignTextsAdded, Slot0Deleted };

// One input and everything it should cause. The key and modifiers count only for Via::Key and the
// entry only for Via::Popup; the other rows fill them with Qt::Key_unknown, None or null.
struct RoadCase {
    const char* name;
    // True starts with two memos and the first selected, false with an empty list and nothing
    // selected.
    bool selection;
    Via via;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* entry; // popup entry clicked
    const char* editMode; // EditMode afterwards
    const char* opened; // the editor's mode as shown, or null for no editor
    bool asks; // the delete question
    Writes writes;
};

const std::vector<Memo> TwoMemos = {{"first", "body one"}, {"second", "body two"}};

class TriggerRoadTest : public MemoTest, public ::testing::WithParamInterface<RoadCase> { };

// The mode and the opened editor are checked apart because a command can set EditMode and then
// stop at its guard: Enter on an empty list leaves "DISP" but opens nothing.
TEST_P(TriggerRoadTest, RunsItsCommandBehindItsGuard)
{
    const RoadCase& c = GetParam();
    useMemos(c.selection ? TwoMemos : std::vector<Memo>{});
    const QByteArray before = ini.bytes();
    const QString oldTitle0 = ReadIni("List", "Title0");
    // Set before the input, since the delete question is asked and answered while the key press or
    // click is still being handled.
    nextYesNo = forms::Answer::Yes;

    EditorWatch watch;
    switch (c.via) {
        case Via::Key: pressKey(main->Combo1, c.key, c.mods); break;
        case Via::DblClick: QTest::mouseDClick(main, Qt::LeftButton, Qt::NoModifier, body()); break;
        case Via::Popup:
            whenPopup([&](QMenu* menu) {
                const QString entry = QString::fromLatin1(c.entry);
                clickEntry(menu, entry);
                // A greyed entry takes no click; a click beside the menu closes it.
                if (!menu->findChild<QAction*>(entry)->isEnabled())
                    menu->close();
            });
            // A press without a release is enough to open the popup, and the callback registered
            // above runs while it is open.
            QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, body());
            break;
    }

    // Rows that expect "" also depend on EditMode being empty when the test starts.
    EXPECT_EQ(EditMode, QString::fromLatin1(c.editMode));
    EXPECT_EQ(watch.opened, c.opened ? 1 : 0);
    if (c.opened)
        EXPECT_EQ(watch.mode, QString::fromUtf8(c.opened));
    EXPECT_EQ(boxes.size(), c.asks ? 1u : 0u);

    switch (c.writes) {
        // Comparing raw bytes is stricter than comparing texts: a rewrite of the same memos would
        // draw new cipher text and be noticed.
        case Writes::Nothing: EXPECT_EQ(ini.bytes(), before); break;
        // The watch stores without typing, so the texts stay equal while the encrypted title
        // differs. The difference proves that a write took place, and the two slots prove that it
        // kept the contents.
        case Writes::SameTextsInSlot0:
            EXPECT_NE(ReadIni("List", "Title0"), oldTitle0) << "cipher text is drawn afresh";
            EXPECT_EQ(slot(0), TwoMemos[0]);
            EXPECT_EQ(slot(1), TwoMemos[1]);
            break;
        case Writes::DesignTextsAdded: {
            // The first free slot equals the number of memos: 2 after TwoMemos, 0 in an empty
            // file. Its texts are those the editor opens with, as nothing was typed.
            const int n = c.selection ? 2 : 0;
            EXPECT_EQ(slot(n), (Memo{"タイトルを入力してください", "メモを入力して下さい\r\n"}));
            break;
        }
        case Writes::Slot0Deleted:
            // The second memo moves down into slot 0, and the slot it leaves gets the deleted mark
            // with an empty body.
            EXPECT_EQ(slot(0), TwoMemos[1]);
            EXPECT_EQ(slot(1), (Memo{DeletedMark, ""}));
            break;
    }
}

constexpr auto None = Qt::NoModifier;

// Enter views where its character code is 13 (plain, Shift, keypad) and does nothing where it is
// 10 (Ctrl) or 0 (Alt). On an empty list the update entry is greyed, so its click leaves EditMode
// "", while Backspace still sets "EDIT"; the delete entry stays enabled and sets "DEL". The row
// names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Roads, TriggerRoadTest,
    ::testing::Values(RoadCase{"EnterViews", true, Via::Key, Qt::Key_Return, None, nullptr, "DISP", "閉じる",
                          false, Writes::Nothing},
        RoadCase{"ShiftEnterViews", true, Via::Key, Qt::Key_Return, Qt::ShiftModifier, nullptr, "DISP",
            "閉じる", false, Writes::Nothing},
        RoadCase{"KeypadEnterViews", true, Via::Key, Qt::Key_Enter, Qt::KeypadModifier, nullptr, "DISP",
            "閉じる", false, Writes::Nothing},
        RoadCase{"CtrlEnterTypesALineFeedAndDoesNothing", true, Via::Key, Qt::Key_Return, Qt::ControlModifier,
            nullptr, "", nullptr, false, Writes::Nothing},
        RoadCase{"AltEnterTypesNothingAndDoesNothing", true, Via::Key, Qt::Key_Return, Qt::AltModifier,
            nullptr, "", nullptr, false, Writes::Nothing},
        RoadCase{"CtrlShiftEnterDoesNothing", true, Via::Key, Qt::Key_Return,
            Qt::ControlModifier | Qt::ShiftModifier, nullptr, "", nullptr, false, Writes::Nothing},
        RoadCase{"DoubleClickViews", true, Via::DblClick, Qt::Key_unknown, None, nullptr, "DISP", "閉じる",
            false, Writes::Nothing},
        RoadCase{"PopupViewViews", true, Via::Popup, Qt::Key_unknown, None, "mDisp", "DISP", "閉じる", false,
            Writes::Nothing},
        RoadCase{"BackspaceUpdates", true, Via::Key, Qt::Key_Backspace, None, nullptr, "EDIT", "更新", false,
            Writes::SameTextsInSlot0},
        RoadCase{"CtrlBackspaceUpdates", true, Via::Key, Qt::Key_Backspace, Qt::ControlModifier, nullptr,
            "EDIT", "更新", false, Writes::SameTextsInSlot0},
        RoadCase{"PopupUpdateUpdates", true, Via::Popup, Qt::Key_unknown, None, "mEdit", "EDIT", "更新",
            false, Writes::SameTextsInSlot0},
        RoadCase{"InsertAdds", true, Via::Key, Qt::Key_Insert, None, nullptr, "ADD", "追加", false,
            Writes::DesignTextsAdded},
        RoadCase{"AltInsertAdds", true, Via::Key, Qt::Key_Insert, Qt::AltModifier, nullptr, "ADD", "追加",
            false, Writes::DesignTextsAdded},
        RoadCase{"PopupAddAdds", true, Via::Popup, Qt::Key_unknown, None, "mAdd", "ADD", "追加", false,
            Writes::DesignTextsAdded},
        RoadCase{"DeleteDeletes", true, Via::Key, Qt::Key_Delete, None, nullptr, "DEL", nullptr, true,
            Writes::Slot0Deleted},
        RoadCase{"ShiftDeleteDeletes", true, Via::Key, Qt::Key_Delete, Qt::ShiftModifier, nullptr, "DEL",
            nullptr, true, Writes::Slot0Deleted},
        RoadCase{"PopupDeleteDeletes", true, Via::Popup, Qt::Key_unknown, None, "mDel", "DEL", nullptr, true,
            Writes::Slot0Deleted},
        RoadCase{"OtherKeyDoesNothing", true, Via::Key, Qt::Key_F2, None, nullptr, "", nullptr, false,
            Writes::Nothing},
        RoadCase{"EmptyEnterOnlySetsMode", false, Via::Key, Qt::Key_Return, None, nullptr, "DISP", nullptr,
            false, Writes::Nothing},
        RoadCase{"EmptyDoubleClickOnlySetsMode", false, Via::DblClick, Qt::Key_unknown, None, nullptr, "DISP",
            nullptr, false, Writes::Nothing},
        RoadCase{"EmptyPopupViewOnlySetsMode", false, Via::Popup, Qt::Key_unknown, None, "mDisp", "DISP",
            nullptr, false, Writes::Nothing},
        RoadCase{"EmptyBackspaceOnlySetsMode", false, Via::Key, Qt::Key_Backspace, None, nullptr, "EDIT",
            nullptr, false, Writes::Nothing},
        RoadCase{"EmptyPopupUpdateIsGreyedOut", false, Via::Popup, Qt::Key_unknown, None, "mEdit", "",
            nullptr, false, Writes::Nothing},
        RoadCase{"EmptyDeleteOnlySetsMode", false, Via::Key, Qt::Key_Delete, None, nullptr, "DEL", nullptr,
            false, Writes::Nothing},
        RoadCase{"EmptyPopupDeleteOnlySetsMode", false, Via::Popup, Qt::Key_unknown, None, "mDel", "DEL",
            nullptr, false, Writes::Nothing},
        RoadCase{"EmptyInsertAdds", false, Via::Key, Qt::Key_Insert, None, nullptr, "ADD", "追加", false,
            Writes::DesignTextsAdded},
        RoadCase{"EmptyPopupAddAdds", false, Via::Popup, Qt::Key_unknown, None, "mAdd", "ADD", "追加", false,
            Writes::DesignTextsAdded}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window over a file of its own, for the commands.
class CommandTest : public MemoTest { };

// The two slots differ in kind: index 1 has a body of two lines, index 2 an empty one. Backspace
// also stores what it opened, so a body damaged on the way would show up at the next opening.
TEST_F(CommandTest, ViewAndUpdateFillTheEditorFromTheSelectedSlot)
{
    useMemos({{"a", "body a"}, {"b", "line 1\r\nline 2"}, {"c", ""}});
    for (int index : {1, 2}) {
        main->Combo1->setCurrentIndex(index);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Backspace}) {
            // A new watch for each key starts its count at zero again.
            EditorWatch watch;
            pressKey(main->Combo1, key);
            ASSERT_EQ(watch.opened, 1);
            EXPECT_EQ(watch.title, index == 1 ? "b" : "c");
            EXPECT_EQ(watch.body, index == 1 ? "line 1\r\nline 2" : "");
            // Storing an update moves the selection back to the first entry, so the slot is chosen
            // again before the next key.
            main->Combo1->setCurrentIndex(index);
        }
    }
}

// The list is rebuilt from the file after every command, changing only the entries that
// differ; whatever changed, it must read as the file does, first entry selected.
TEST_F(CommandTest, ListReadsAsTheFileAfterEveryKindOfChange)
{
    // Each list is applied over the one before it, so the order is part of the test. The steps
    // drop the first entry, append, replace the middle, shrink to one, empty the list, fill it
    // with equal titles, drop one of those, insert between equals and replace the first. Equal
    // titles matter because text alone cannot tell such entries apart.
    const std::vector<QStringList> files{
        {"a", "b", "c"},
        {"b", "c"},
        {"b", "c", "d"},
        {"b", "x", "d"},
        {"x"},
        {},
        {"a", "a", "a"},
        {"a", "a"},
        {"a", "b", "a"},
        {"c", "b", "a"},
    };
    for (const QStringList& titles : files) {
        std::vector<Memo> memos;
        for (const QString& t : titles)
            memos.push_back({t, "body of " + t});
        useMemos(memos);
        SCOPED_TRACE(titles.join(',').toStdString());
        EXPECT_EQ(listed(), titles);
        // An empty combo box has no current entry, which Qt reports as -1.
        EXPECT_EQ(main->Combo1->currentIndex(), titles.isEmpty() ? -1 : 0);
        // Each list entry has its own element in entrySlots, so the two counts must stay equal.
        EXPECT_EQ(main->entrySlots.size(), titles.size());
    }
}

TEST_F(CommandTest, MissingBodyOpensAnEmptyBodyBox)
{
    // Only Title0 is written, with no Data0 key. The file is changed directly, so the list has to
    // be loaded by hand afterwards.
    ini.write("[List]\r\nTitle0=" + EncryptText("only", MemoKey).toLatin1() + "\r\n");
    LoadTitleList();
    EditorWatch watch;
    pressKey(main->Combo1, Qt::Key_Return);
    ASSERT_EQ(watch.opened, 1);
    EXPECT_EQ(watch.body, "");
}

TEST_F(CommandTest, PopupListsItsEntriesInOrderAtThePointer)
{
    useMemos(TwoMemos);
    const QPoint pointer = main->mapToGlobal(body());
    // The cursor is put where the press will land, so the expected corner is the same whether the
    // popup takes its place from the event or from the cursor.
    QCursor::setPos(pointer);

    struct Entry {
        QString name, text;
        bool separator;
    };
    std::vector<Entry> entries;
    QPoint shownAt;
    whenPopup([&](QMenu* menu) {
        // Position and entries are copied while the menu is open, then compared once it has
        // closed.
        shownAt = menu->geometry().topLeft();
        for (QAction* a : menu->actions())
            entries.push_back({a->objectName(), a->text(), a->isSeparator()});
        for (QAction* a : menu->actions())
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
        menu->close();
    });
    QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, body());

    const std::vector<Entry> expected = {{"mDisp", "参照", false}, {"mEdit", "更新", false},
        {"mAdd", "追加", false}, {"mDel", "削除", false}, {"sepx", "", true}, {"mPass", "ﾊﾟｽﾜｰﾄﾞ変更", false},
        {"seppp", "", true}, {"mver", "ﾊﾞｰｼﾞｮﾝ情報", false}, {"sep001", "", true}, {"mend", "終了", false}};
    // Stops here when the counts differ, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].separator, expected[i].separator) << i;
        if (!expected[i].separator)
            EXPECT_EQ(entries[i].text, expected[i].text);
    }
    EXPECT_EQ(shownAt, pointer);
}

// The sequence of empty list, two memos and empty list again shows that the update entry is greyed
// and enabled at each opening, not just when the menu form is loaded.
TEST_F(CommandTest, UpdateEntryFollowsTheSelectionEveryTime)
{
    frmMenu* menu = nullptr;
    std::vector<std::pair<bool, bool>> seen; // mEdit enabled, every other entry enabled
    auto openPopup = [&] {
        whenPopup([&](QMenu* m) {
            bool others = true;
            for (QAction* a : m->actions())
                if (a->objectName() != "mEdit" && !a->isSeparator())
                    others = others && a->isEnabled();
            seen.push_back({m->findChild<QAction*>("mEdit")->isEnabled(), others});
            // The menu's parent is the form that owns it; keeping that pointer lets the test see
            // whether later popups reuse the form.
            menu = qobject_cast<frmMenu*>(m->parentWidget());
            m->close();
        });
        QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, body());
    };

    // Opened before any memos are set, so the first expected pair, {false, true}, relies on the
    // window starting with nothing selected.
    openPopup();
    frmMenu* first = menu;
    useMemos(TwoMemos);
    openPopup();
    useMemos({});
    openPopup();

    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {false, true}}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(menu, first) << "the menu form is loaded once and kept";
    EXPECT_EQ(first->windowTitle(), "Form1");
    // The form stays a hidden top-level window that has the main window as its parent, so Qt
    // destroys it together with that window.
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), main.data());
}

// The middle button on the window and the right button on the list must both leave the popup
// closed. The timer notes a menu that does open and closes it, so the test can go on and report
// it.
TEST_F(CommandTest, PressesThatOpenNoPopup)
{
    useMemos(TwoMemos);
    bool popped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* p = QApplication::activePopupWidget(); p && qobject_cast<QMenu*>(p)) {
            popped = true;
            p->close();
        }
    });
    watch.start(5);
    QTest::mousePress(main, Qt::MiddleButton, Qt::NoModifier, body());
    QTest::mouseRelease(main, Qt::MiddleButton, Qt::NoModifier, body());
    QTest::mousePress(main->Combo1, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(main->Combo1, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_FALSE(popped);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(EditMode, "");
}

TEST_F(CommandTest, OtherPopupEntriesReachTheirWindows)
{
    struct Case {
        const char* entry;
        const char* window; // the modal dialog that opens, or null
        // The total expected so far. The count is not reset between cases, so the entry that ends
        // the program has to come last.
        int ends;
    };
    for (const Case& c :
        {Case{"mPass", "frmLogin", 0}, Case{"mver", "frm_Version", 0}, Case{"mend", nullptr, 1}}) {
        SCOPED_TRACE(c.entry);
        QString opened;
        // Registered before the popup is opened, since the dialog appears while the entry's click
        // is being handled. "mend" opens none, so no callback is left waiting for it.
        if (c.window)
            whenModal([&](QWidget* modal) {
                opened = modal->objectName();
                modal->close();
            });
        whenPopup([&](QMenu* menu) { clickEntry(menu, c.entry); });
        QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, body());
        // Runs whatever the click has queued before the results are checked.
        QApplication::processEvents();
        EXPECT_EQ(opened, c.window ? c.window : "");
        EXPECT_EQ(ends, c.ends);
    }
}

// The code is not simply the event's text: Enter carries "\r" in all its rows, yet gives 13 plain
// or with Shift, 10 with Ctrl and 0 with Alt, and Alt wins when both are held. A key without text,
// such as F2, gives 0.
TEST(KeyAscii, GivesTheCharacterCodesOfThePlatform)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        int code;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {Qt::Key_Return, Qt::ShiftModifier, "\r", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {Qt::Key_Return, Qt::ControlModifier, "\r", 10},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "\r", 10},
        {Qt::Key_Return, Qt::AltModifier, "\r", 0},
        {Qt::Key_Return, Qt::AltModifier | Qt::ControlModifier, "\r", 0},
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::AltModifier, "a", 0},
        {Qt::Key_F2, Qt::NoModifier, "", 0},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(forms::keyAscii(&event), c.code) << c.key << " " << c.mods.toInt();
    }
}

struct PopupKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool opens;
};

class PopupKeyTest : public MemoTest, public ::testing::WithParamInterface<PopupKeyCase> { };

// The popup from the keyboard opens at the safe with the entries a right-click shows, and
// Esc closes it without a command.
TEST_P(PopupKeyTest, OpensThePopupAtTheSafe)
{
    const PopupKeyCase& c = GetParam();
    for (bool selection : {true, false}) {
        SCOPED_TRACE(selection ? "with a selection" : "empty list");
        useMemos(selection ? TwoMemos : std::vector<Memo>{});
        const QByteArray before = ini.bytes();
        int opened = 0;
        bool editEnabled = false, othersEnabled = true, closedByEsc = false;
        QPoint at;
        // A timer is used because half of the rows expect no popup at all, and it counts openings
        // as well as noting what was shown.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            ++opened;
            at = menu->geometry().topLeft();
            for (QAction* a : menu->actions()) {
                if (a->objectName() == "mEdit")
                    editEnabled = a->isEnabled();
                else if (!a->isSeparator())
                    othersEnabled = othersEnabled && a->isEnabled();
            }
            // The result of Esc is recorded first. If the menu is still open it is then closed by
            // other means, so the test fails on closedByEsc and does not wait on an open menu.
            pressKey(menu, Qt::Key_Escape);
            closedByEsc = !menu->isVisible();
            if (menu->isVisible())
                menu->close();
        });
        watch.start(5);
        pressKey(main->Combo1, c.key, c.mods);
        QApplication::processEvents();
        watch.stop();

        EXPECT_EQ(opened, c.opens ? 1 : 0);
        if (c.opens) {
            // The area left of the title list over the window's full height. With the list
            // starting at x = 100, points 0 to 99 pixels from the window's left edge would be
            // accepted.
            const QRect safe(main->mapToGlobal(QPoint(0, 0)), QSize(main->Combo1->x(), main->height()));
            EXPECT_TRUE(safe.contains(at)) << at.x() << "," << at.y();
            EXPECT_EQ(editEnabled, selection);
            EXPECT_TRUE(othersEnabled);
            EXPECT_TRUE(closedByEsc);
        }
        // Neither opening the popup nor leaving it with Esc may set a mode, show a box or touch
        // the file.
        EXPECT_EQ(EditMode, "");
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(ini.bytes(), before);
    }
}

// F10 opens the popup with Shift alone; without it, or with Ctrl added, nothing opens.
INSTANTIATE_TEST_SUITE_P(Keys, PopupKeyTest,
    ::testing::Values(PopupKeyCase{"MenuKey", Qt::Key_Menu, Qt::NoModifier, true},
        PopupKeyCase{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier, true},
        PopupKeyCase{"F10Alone", Qt::Key_F10, Qt::NoModifier, false},
        PopupKeyCase{"CtrlShiftF10", Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What only the popup reaches is reached from the keyboard too: "終了" is its last entry.
TEST_F(CommandTest, ExitIsReachedFromTheKeyboard)
{
    useMemos(TwoMemos);
    whenPopup([](QMenu* menu) {
        // With no entry active yet, Up goes straight to the last one.
        pressKey(menu, Qt::Key_Up);
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->objectName() : QString(), "mend");
        pressKey(menu, Qt::Key_Return);
    });
    pressKey(main->Combo1, Qt::Key_Menu);
    QApplication::processEvents();
    EXPECT_EQ(ends, 1);
}

struct DeleteCase {
    const char* name;
    forms::Answer answer;
    bool deletes;
};

class DeleteAnswerTest : public MemoTest, public ::testing::WithParamInterface<DeleteCase> { };

// The title has corner brackets of its own, so the question must show them nested and unchanged
// inside the pair it adds.
TEST_P(DeleteAnswerTest, AsksByTitleAndDeletesOnlyOnYes)
{
    const DeleteCase& c = GetParam();
    useMemos({{"a", "1"}, {"「鍵」の番号", "2"}, {"c", "3"}});
    main->Combo1->setCurrentIndex(1);
    const QByteArray before = ini.bytes();
    nextYesNo = c.answer;

    pressKey(main->Combo1, Qt::Key_Delete);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "「「鍵」の番号」を削除していいですか？");
    EXPECT_EQ(boxes[0].buttons, forms::Buttons::YesNo);
    EXPECT_EQ(boxes[0].icon, forms::Icon::Question);
    // A deletion reloads the list and selects the first entry. A refusal leaves the file's bytes
    // and the selection at index 1 as they were.
    if (c.deletes) {
        EXPECT_EQ(listed(), (QStringList{"a", "c"}));
        EXPECT_EQ(main->Combo1->currentIndex(), 0);
    } else {
        EXPECT_EQ(ini.bytes(), before);
        EXPECT_EQ(listed(), (QStringList{"a", "「鍵」の番号", "c"}));
        EXPECT_EQ(main->Combo1->currentIndex(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteAnswerTest,
    ::testing::Values(
        DeleteCase{"Yes", forms::Answer::Yes, true}, DeleteCase{"No", forms::Answer::No, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, DeletingTheMiddleOfFiveMovesTheRestDownInOneSave)
{
    useMemos({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}});
    main->Combo1->setCurrentIndex(2);
    const FileStamp before = currentStamp(ini.path());
    int saves = 0;
    // The hook is called for the steps of a save, and returning 0 lets each go on. Counting the
    // renames counts the saves, so moving two memos down and marking the last slot must share a
    // single one.
    setSaveFaultHook([&](SaveStep step) {
        saves += step == SaveStep::Rename;
        return 0;
    });
    pressKey(main->Combo1, Qt::Key_Delete);
    // Removed before the checks, as the hook refers to the local counter.
    setSaveFaultHook({});

    EXPECT_EQ(saves, 1);
    EXPECT_NE(currentStamp(ini.path()), before);
    // Deleting index 2 moves D from slot 3 to 2 and E from 4 to 3. Slot 4 keeps a title key
    // holding the deleted mark, its Data4 is written as a plain empty value, and no slot 5
    // appears.
    const std::vector<Memo> expected = {{"A", "a"}, {"B", "b"}, {"D", "d"}, {"E", "e"}, {DeletedMark, ""}};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(slot(n), expected[n]) << n;
    EXPECT_TRUE(ReadIni("List", "Title5").isEmpty());
    EXPECT_TRUE(ini.bytes().contains("\r\nData4=\r\n"));
    EXPECT_EQ(listed(), (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(main->Combo1->currentIndex(), 0);
}

TEST_F(CommandTest, DeleteWhoseSaveFailsSaysSoAndListsTheFileAsItIs)
{
    useMemos({{"A", "a"}, {"B", "b"}, {"C", "c"}});
    main->Combo1->setCurrentIndex(1);
    const QByteArray before = ini.bytes();
    // Makes the write step fail as if the disk were full. The deletion itself goes ahead because
    // the question is answered Yes unless a test says otherwise.
    setSaveFaultHook([](SaveStep step) { return step == SaveStep::Write ? ENOSPC : 0; });
    pressKey(main->Combo1, Qt::Key_Delete);
    setSaveFaultHook({});

    // The first box is the delete question, the second the failure message, which names the file.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith("設定ファイルに書き込めませんでした。"));
    EXPECT_TRUE(boxes[1].text.contains(ini.path()));
    EXPECT_EQ(boxes[1].icon, forms::Icon::Stop);
    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(listed(), (QStringList{"A", "B", "C"}));
}

TEST_F(CommandTest, AddReloadsTheListEvenWhenCancelled)
{
    useMemos(TwoMemos);
    main->Combo1->setCurrentIndex(1);
    // The file changed behind the list; the reload after the add shows it.
    ini.write(listOf({{"x", ""}, {"y", ""}, {"z", ""}}, MemoKey));
    const QByteArray before = ini.bytes();
    // Command2 is the cancel button, so the reload seen below cannot come from a store.
    whenModal([](QWidget* modal) { static_cast<frmEdit*>(modal)->Command2->click(); });
    pressKey(main->Combo1, Qt::Key_Insert);

    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(listed(), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(main->Combo1->currentIndex(), 0);
}

} // namespace
