// The settings file changed by another writer while the program runs: a sync client's
// download renamed over it, an editor writing it in place. The list follows with no command of
// the user's, keeping the selected memo; the program's own saves change nothing on screen.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/vault.h"
#include "dialogs/frmedit.h"
#include "dialogs/textbox.h"
#include "mainwin/commands.h"
#include "mainwin/filewatch.h"
#include "mainwin/lock.h"
#include "memofixture.h"
#include "platform/core/instancelock.h"
#include "startup/form3.h"
#include "startup/startup.h"
#include "store/memos.h"
#include "store/wholefile.h"

using namespace memokura;

namespace {

// Generous: a guard against a hang, not a measure of the delay.
constexpr int Patience = 10000;

// Waits for what the user would see; true once it holds.
template <class Check>
bool eventually(Check check)
{
    return QTest::qWaitFor(check, Patience);
}

// 登録 on a save that must not go through: the editor stays open with what was typed in it.
void expectSaveRefusedWithTheTextKept(frmEdit* editor)
{
    const QString title = editor->Text2->text();
    const QString body = editor->Text1->toPlainText();
    editor->Command1->click();
    EXPECT_TRUE(editor->isVisible()) << "the editor keeps what was typed";
    EXPECT_EQ(editor->Text2->text(), title);
    EXPECT_EQ(editor->Text1->toPlainText(), body);
}

const std::vector<Memo> Before = {{"A", "a"}, {"X", "first"}, {"C", "c"}, {"X", "second"}, {"X", "third"}};
// A and the first X removed elsewhere: the selected X moves from slot 3 to slot 1.
const std::vector<Memo> After = {{"C", "c"}, {"X", "second"}, {"X", "third"}};
const QStringList AfterTitles = {"C", "X", "X"};

class OutsideChangeTest : public MemoTest {
protected:
    void SetUp() override
    {
        MemoTest::SetUp();
        ini.write(memofile::recordOf(MemoKey) + listOf(Before, MemoKey));
        LoadTitleList();
        main->Combo1->setCurrentIndex(3);
    }
    void TearDown() override
    {
        setUnlockPrompt({});
        startAutoLock(0); // unlocked for the next test
        MemoTest::TearDown();
    }

    // As a sync client saves: the whole file written beside it, then renamed over it.
    void replaceFromOutside(const QByteArray& content) const { ASSERT_TRUE(ini.replace(content)); }
    // The same while a dialog is open: the watch holds the change until it closes.
    void replaceWhileOpen(const QByteArray& content) const
    {
        replaceFromOutside(content);
        ASSERT_TRUE(eventually([&] { return watchCounts().waiting; }));
    }

    // The file as another instance of the program leaves it after deleting A and the first X:
    // the memos after them moved down as they were stored.
    QByteArray packedElsewhere() const
    {
        QByteArray out = memofile::recordOf(MemoKey) + "[List]\r\n";
        for (int to = 0, from = 2; from < int(Before.size()); ++to, ++from) {
            out += store::titleKey(to).toLatin1() + "="
                + store::ReadIni(store::ListSection, store::titleKey(from)).toLatin1() + "\r\n";
            out += store::dataKey(to).toLatin1() + "="
                + store::ReadIni(store::ListSection, store::dataKey(from)).toLatin1() + "\r\n";
        }
        return out;
    }

    QString selectedBody() const
    {
        const int index = main->Combo1->currentIndex();
        if (index < 0)
            return QStringLiteral("<nothing selected>");
        return memofile::memoBody(main->entrySlots.value(index, index), MemoKey);
    }
};

// The selection stays on the same memo where a pack elsewhere moved it; which memo is the same
// in every other way a writer leaves the file is the store's (core/test_pickedmemo.cpp).
TEST_F(OutsideChangeTest, FileReplacedFromOutsideShowsWithTheSelectionOnTheSameMemo)
{
    ASSERT_EQ(selectedBody(), QStringLiteral("second"));
    const QByteArray next = packedElsewhere();
    QElapsedTimer shown;
    shown.start();
    replaceFromOutside(next);
    ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
        << "shown: " << listed().join(',').toStdString();
    std::printf(
        "outside change shown after %lld ms (settle %d ms)\n", qint64(shown.elapsed()), settleMilliseconds());
    EXPECT_EQ(main->Combo1->currentIndex(), 1);
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ini.bytes(), next) << "a reload writes nothing";
}

// After a rename over the file the watch is on the new file: a write in place, which only a
// watch of the file itself hears, shows too. Also while this process holds the instance lock,
// as the program does: the file it replaced then lives on, and a watch on it hears nothing.
TEST_F(OutsideChangeTest, WriteInPlaceAfterARenameOverTheFileShowsToo)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "the instance lock held" : "no lock held");
        if (locked) {
            ini.write(memofile::recordOf(MemoKey) + listOf(Before, MemoKey));
            LoadTitleList();
            main->Combo1->setCurrentIndex(3);
            ASSERT_EQ(platform::lockSettingsFile(ini.path()).status, platform::LockResult::Status::Taken);
        }
        // With the file's own mode, as a sync client keeps it: the lock makes any other mode
        // private, a change the folder's watch would hear as well.
        const mode_t mask = umask(077);
        replaceFromOutside(packedElsewhere());
        umask(mask);
        ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
            << "shown: " << listed().join(',').toStdString();
        // The notices already queued come first (the end of the replaced file among them), so
        // that only a watch of the new file can hear the write that follows.
        QCoreApplication::processEvents();
        // A memo appended: a write that truncates the file also tells its folder, on some kernels.
        QFile file(ini.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(
            "Title3=" + crypt::EncryptText(QStringLiteral("Y"), MemoKey).toLatin1() + "\r\nData3=\r\n");
        file.close();
        ASSERT_TRUE(eventually([&] {
            return listed() == QStringList({"C", "X", "X", "Y"});
        })) << "shown: "
            << listed().join(',').toStdString();
        EXPECT_EQ(selectedBody(), QStringLiteral("second"));
    }
}

// A view open on the memo: the list stays as it was until the editor closes, then follows.
// An update open on it keeps its check of the memo it opened: nothing is written over the
// memo that now lies in its slot.
TEST_F(OutsideChangeTest, ChangeWhileADialogIsOpenShowsOnlyAfterItCloses)
{
    const QStringList beforeTitles = listed();
    bool waited = false;
    whenEditor([&](frmEdit* editor) {
        ASSERT_NO_FATAL_FAILURE(replaceWhileOpen(packedElsewhere()));
        waited = true;
        EXPECT_EQ(listed(), beforeTitles);
        EXPECT_EQ(main->Combo1->currentIndex(), 3);
        editor->Command3->click();
    });
    viewSelected();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
        << "shown: " << listed().join(',').toStdString();
    EXPECT_EQ(main->Combo1->currentIndex(), 1);
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));

    // The memo in slot 1 is now the one that was in slot 3; an update opened on it meets a
    // file in which that slot holds the third X.
    const QByteArray third = memofile::recordOf(MemoKey) + listOf({{"X", "third"}, {"X", "second"}}, MemoKey);
    whenEditor([&](frmEdit* editor) {
        ASSERT_NO_FATAL_FAILURE(replaceWhileOpen(third));
        editor->Text1->setText(QStringLiteral("typed"));
        expectSaveRefusedWithTheTextKept(editor);
        EXPECT_EQ(listed(), QStringList({"X", "X"})) << "the list shows the file as it is now";
        editor->Command2->click();
    });
    updateSelected();
    EXPECT_EQ(ini.bytes(), third) << "nothing written over the memo now in the slot";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ほかの場所で変更された")));
    ASSERT_TRUE(eventually([&] {
        return listed() == QStringList({"X", "X"});
    })) << "shown: "
        << listed().join(',').toStdString();
}

// The drop-down or the popup menu open: a reload would refill the list under the user's eyes
// and pointer. The change waits until it closes, then shows on the same memo.
struct OpenList {
    const char* name;
    // Opens it on the main window, whose safe is at `safe`, runs act while it is open, closes it.
    void (*whileOpen)(frmMain* main, QPoint safe, const std::function<void()>& act);
};

void PrintTo(const OpenList& c, std::ostream* os) { *os << c.name; }

class OutsideChangeWhileOpenTest : public OutsideChangeTest, public testing::WithParamInterface<OpenList> { };

TEST_P(OutsideChangeWhileOpenTest, ShowsOnlyOnceItCloses)
{
    const QStringList beforeTitles = listed();
    bool waited = false;
    GetParam().whileOpen(main, body(), [&] {
        replaceFromOutside(packedElsewhere());
        ASSERT_TRUE(eventually([&] { return watchCounts().waiting || listed() != beforeTitles; }));
        waited = true;
        EXPECT_EQ(listed(), beforeTitles) << "reloaded while open";
        EXPECT_EQ(main->Combo1->currentIndex(), 3);
    });
    ASSERT_TRUE(waited);
    ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
        << "shown: " << listed().join(',').toStdString();
    EXPECT_EQ(main->Combo1->currentIndex(), 1);
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));
}

const OpenList openLists[] = {
    {"DropDown",
        [](frmMain* main, QPoint, const std::function<void()>& act) {
            main->Combo1->showPopup();
            act();
            main->Combo1->hidePopup();
        }},
    {"PopupMenu",
        [](frmMain* main, QPoint safe, const std::function<void()>& act) {
            whenPopup([act](QMenu* menu) {
                act();
                menu->close();
            });
            QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, safe);
        }},
};

INSTANTIATE_TEST_SUITE_P(Lists, OutsideChangeWhileOpenTest, testing::ValuesIn(openLists),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own saves come back as notifications too; they reload nothing.
TEST_F(OutsideChangeTest, OwnSavesReloadNothing)
{
    const WatchCounts before = watchCounts();
    ASSERT_TRUE(store::writePosition(1500, 1500));
    ASSERT_TRUE(eventually([&] { return watchCounts().checks > before.checks; }));
    EXPECT_EQ(watchCounts().reloads, before.reloads);
    EXPECT_EQ(main->Combo1->currentIndex(), 3);

    // A save through a command: the list the command reloads is the one shown.
    nextYesNo = forms::Answer::Yes;
    main->Combo1->setCurrentIndex(0);
    deleteSelected();
    const WatchCounts afterDelete = watchCounts();
    ASSERT_TRUE(store::writePosition(1515, 1515));
    ASSERT_TRUE(eventually([&] { return watchCounts().checks > afterDelete.checks; }));
    EXPECT_EQ(watchCounts().reloads, afterDelete.reloads);
    EXPECT_EQ(listed(), QStringList({"X", "C", "X", "X"}));
}

// A sync client that deletes the file before it writes the new one, or a share unmounted: the
// list keeps what it showed, nothing locks, and the file shows once it is back.
TEST_F(OutsideChangeTest, FileGoneForAWhileKeepsTheListUntilItIsBack)
{
    const QStringList shown = listed();
    const QByteArray next = packedElsewhere();
    const WatchCounts before = watchCounts();
    ASSERT_TRUE(QFile::remove(ini.path()));
    ASSERT_TRUE(eventually([&] { return watchCounts().checks > before.checks; }));
    EXPECT_EQ(listed(), shown);
    EXPECT_EQ(main->Combo1->currentIndex(), 3);
    EXPECT_FALSE(isLocked());
    EXPECT_TRUE(boxes.empty());
    replaceFromOutside(next);
    ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
        << "shown: " << listed().join(',').toStdString();
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));
}

// Another password's file: its memos would show as garbage under the key in force. The strip
// locks, says why, and opens again with the new password, not the old one.
TEST_F(OutsideChangeTest, PasswordChangedElsewhereLocksUntilTheNewOneIsTyped)
{
    QString typed;
    setUnlockPrompt([&typed] {
        std::optional<QString> opened = store::openStore(typed);
        return opened ? UnlockAnswer{UnlockAnswer::Kind::Opened, *opened}
                      : UnlockAnswer{UnlockAnswer::Kind::Wrong, {}};
    });
    const QByteArray next = memofile::fileOf(After, QStringLiteral("new"));
    replaceFromOutside(next);
    ASSERT_TRUE(eventually([&] { return isLocked(); }));
    EXPECT_EQ(main->Combo1->count(), 0) << "a locked strip shows no title";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("パスワードがほかの場所で変更された")));

    typed = QStringLiteral("pw");
    EXPECT_FALSE(unlock());
    EXPECT_TRUE(isLocked());
    typed = QStringLiteral("new");
    EXPECT_TRUE(unlock());
    EXPECT_EQ(listed(), AfterTitles);
    EXPECT_EQ(ini.bytes(), next);
}

// An add open while the password changes elsewhere: the memo would be sealed under the old
// password into a file of the new one, where it never opens. Nothing is written, the typed
// text stays, and the strip locks once the editor is closed.
TEST_F(OutsideChangeTest, AddWhileThePasswordChangesElsewhereWritesNothing)
{
    const QByteArray next = memofile::fileOf(After, QStringLiteral("new"));
    whenEditor([&](frmEdit* editor) {
        ASSERT_NO_FATAL_FAILURE(replaceWhileOpen(next));
        editor->Text2->setText(QStringLiteral("typed"));
        expectSaveRefusedWithTheTextKept(editor);
        editor->Command2->click();
    });
    addNew();
    EXPECT_EQ(ini.bytes(), next);
    ASSERT_TRUE(eventually([&] { return isLocked(); }));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("保存していません")));
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("パスワードがほかの場所で変更された")));
}

// The link pointed at a file that another process holds (flock(1) here, as another instance on
// that file's own name would): the program cannot follow, says so once, and saves nothing over
// the other's file; the editor keeps what was typed.
TEST_F(OutsideChangeTest, LinkPointedAtAFileAnotherProcessHoldsSaysSoAndSavesNothing)
{
    const QString x1 = ini.dir() + "/X1.ini", x2 = ini.dir() + "/X2.ini";
    ASSERT_TRUE(QFile::rename(ini.path(), x1));
    ASSERT_TRUE(QFile::copy(x1, x2));
    ASSERT_TRUE(QFile::link(QStringLiteral("X1.ini"), ini.path()));
    ASSERT_EQ(platform::lockSettingsFile(ini.path()).status, platform::LockResult::Status::Taken);
    QProcess other;
    other.start(QStringLiteral("flock"), {"-n", x2, "-c", "echo held; exec sleep 600"});
    ASSERT_TRUE(other.waitForReadyRead(Patience));
    ASSERT_EQ(other.readAllStandardOutput(), QByteArray("held\n"));
    const auto theirs = [&] {
        QFile f(x2);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = theirs();

    ASSERT_EQ(symlink("X2.ini", QFile::encodeName(ini.dir() + "/.link").constData()), 0);
    ASSERT_EQ(std::rename(QFile::encodeName(ini.dir() + "/.link").constData(),
                  QFile::encodeName(ini.path()).constData()),
        0);
    ASSERT_TRUE(eventually([&] { return !boxes.empty(); }));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ほかの Memokura かツールが使っています")))
        << boxes[0].text.toStdString();

    whenEditor([&](frmEdit* editor) {
        editor->Text2->setText(QStringLiteral("typed"));
        expectSaveRefusedWithTheTextKept(editor);
        editor->Command2->click();
    });
    addNew();
    EXPECT_EQ(theirs(), before) << "saved over the file another process holds";
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("ほかの Memokura かツールが使っています")))
        << boxes[1].text.toStdString();
    other.kill();
    other.waitForFinished();
}

// Locked, the strip shows nothing of a change; the unlock reads the file and keeps the memo
// that was selected, wherever it moved meanwhile.
TEST_F(OutsideChangeTest, ChangeWhileLockedShowsAtTheUnlockOnTheSameMemo)
{
    setUnlockPrompt([] {
        return UnlockAnswer{UnlockAnswer::Kind::Opened, *store::openStore(QStringLiteral("pw"))};
    });
    const QByteArray next = packedElsewhere();
    lockUntilPasswordAgain();
    ASSERT_TRUE(isLocked());
    replaceFromOutside(next);
    ASSERT_TRUE(eventually([&] { return store::fileGeneration() != main->listGeneration; }));
    EXPECT_EQ(main->Combo1->count(), 0);
    ASSERT_TRUE(unlock());
    EXPECT_EQ(listed(), AfterTitles);
    EXPECT_EQ(main->Combo1->currentIndex(), 1);
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));
    EXPECT_TRUE(boxes.empty());
}

// A vault file: the run's key keeps opening the memos of a file another writer replaced with
// the same record, with no prompt; a new record locks as above.
// The main window over a file that may be made a vault; the store is closed after each test.
class VaultMemoTest : public MemoTest {
protected:
    void TearDown() override
    {
        store::closeStore();
        MemoTest::TearDown();
    }
    // The classic file under "pw" made a vault under "strong", and opened as a run opens it.
    void makeVaultAndOpen()
    {
        ASSERT_TRUE(store::enableVault(
            QStringLiteral("pw"), QStringLiteral("strong"), crypt::vault::minimumLimits()));
        store::closeStore();
        MemoKey = *store::openStore(QStringLiteral("strong"));
    }
};

class VaultOutsideChangeTest : public VaultMemoTest {
protected:
    void SetUp() override
    {
        VaultMemoTest::SetUp();
        const QByteArray classic = memofile::fileOf({{"銀行", "口座"}, {"ﾒｰﾙ", "a@b"}, {"鍵", "1234"}}, "pw");
        ini.write(classic);
        ASSERT_TRUE(
            store::enableVault(QStringLiteral("pw"), QStringLiteral("other"), crypt::vault::minimumLimits()));
        otherPassword = ini.bytes();
        store::closeStore();
        ini.write(classic);
        ASSERT_NO_FATAL_FAILURE(makeVaultAndOpen());
        LoadTitleList();
    }
    void TearDown() override
    {
        startAutoLock(0);
        VaultMemoTest::TearDown();
    }
    void replaceFromOutside(const QByteArray& content) const { ASSERT_TRUE(ini.replace(content)); }
    QByteArray otherPassword;
};

TEST_F(VaultOutsideChangeTest, SameRecordReloadsWithoutThePasswordAndANewOneLocks)
{
    const QByteArray all = ini.bytes();
    main->Combo1->setCurrentIndex(2);
    ASSERT_TRUE(store::deleteMemo(store::pickMemo(0)));
    LoadTitleList();
    main->Combo1->setCurrentIndex(1);
    ASSERT_EQ(listed(), QStringList({"ﾒｰﾙ", "鍵"}));

    // An older save of the same file put back: the record is the one in force.
    replaceFromOutside(all);
    ASSERT_TRUE(eventually([&] {
        return listed() == QStringList({"銀行", "ﾒｰﾙ", "鍵"});
    })) << "shown: "
        << listed().join(',').toStdString();
    EXPECT_EQ(main->Combo1->currentText(), QStringLiteral("鍵"));
    EXPECT_FALSE(isLocked());
    EXPECT_TRUE(boxes.empty());

    replaceFromOutside(otherPassword);
    ASSERT_TRUE(eventually([&] { return isLocked(); }));
    EXPECT_EQ(main->Combo1->count(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("パスワードがほかの場所で変更された")));
}

// The file moved away while the program runs, in either format: an add writes nothing (a new
// file would hold no record, and the copy that comes back would drop the memo), keeps the
// editor and its text, and says the file is missing. Back as a sync client brings its copy
// (renamed onto the name), the file is a change like any other, and the add goes through.
class FileGoneTest : public VaultMemoTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        VaultMemoTest::SetUp();
        ini.write(memofile::fileOf({{"A", "a"}}, QStringLiteral("pw")));
        if (GetParam())
            ASSERT_NO_FATAL_FAILURE(makeVaultAndOpen());
        LoadTitleList();
    }

    // Opens the add, types a memo and presses 追加; whether the editor stayed open with it.
    bool addStaysOpen(const QString& title)
    {
        bool open = false;
        whenEditor([&](frmEdit* editor) {
            editor->Text2->setText(title);
            editor->Text1->setPlainText(QStringLiteral("body of ") + title);
            editor->Command1->click();
            open = editor->isVisible();
            if (open) {
                EXPECT_EQ(editor->Text2->text(), title);
                EXPECT_EQ(editor->Text1->toPlainText(), QStringLiteral("body of ") + title);
                editor->Command2->click();
            }
        });
        addNew();
        return open;
    }
};

TEST_P(FileGoneTest, AddWritesNothingKeepsTheEditorAndGoesThroughOnceTheFileIsBack)
{
    const QByteArray was = ini.bytes();
    const WatchCounts before = watchCounts();
    ASSERT_TRUE(QFile::rename(ini.path(), ini.dir() + "/moved.ini"));
    ASSERT_TRUE(eventually([&] { return watchCounts().checks > before.checks; }));

    EXPECT_TRUE(addStaysOpen(QStringLiteral("typed"))) << "the editor closed with what was typed";
    EXPECT_FALSE(ini.exists()) << "a file was made in the place of the one that went";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("設定ファイルが見つかりません")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(listed(), QStringList({"A"}));

    const WatchCounts gone = watchCounts();
    ASSERT_TRUE(ini.replace(was));
    ASSERT_TRUE(eventually([&] { return watchCounts().checks > gone.checks; }));
    EXPECT_FALSE(isLocked());
    EXPECT_FALSE(addStaysOpen(QStringLiteral("again")));
    EXPECT_EQ(listed(), QStringList({"A", "again"}));
    EXPECT_EQ(boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileGoneTest, testing::Bool(),
    [](const auto& info) { return info.param ? "Vault" : "Classic"; });

// Removed and at once renamed back with new contents, as Syncthing replaces a file: one change.
TEST_F(OutsideChangeTest, FileRemovedAndAtOnceBroughtBackIsAChange)
{
    const QByteArray next = packedElsewhere();
    ASSERT_TRUE(QFile::remove(ini.path()));
    replaceFromOutside(next);
    ASSERT_TRUE(eventually([&] { return listed() == AfterTitles; }))
        << "shown: " << listed().join(',').toStdString();
    EXPECT_EQ(selectedBody(), QStringLiteral("second"));
    EXPECT_FALSE(isLocked());
    EXPECT_TRUE(boxes.empty());
}

} // namespace
