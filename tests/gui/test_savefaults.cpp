// Every command that saves, with the save failing at each of its steps with a full disk and
// with an I/O error: the file stays byte for byte, no temporary is left, the user is told
// why, and what was typed into a dialog is still there.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/messages.h"
#include "dialogs/textbox.h"
#include "memofixture.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "startup/startup.h"

#include "linkshim.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

const QString StopText = QStringLiteral("設定ファイルに書き込めませんでした。");

struct Fault {
    SaveStep step;
    int err;
};

// The steps before the new file is in place: a fault there leaves the old file.
std::vector<Fault> allFaults()
{
    std::vector<Fault> out;
    for (SaveStep s : {SaveStep::Create, SaveStep::Write, SaveStep::Fsync, SaveStep::Close, SaveStep::Rename})
        for (int e : {ENOSPC, EIO})
            out.push_back({s, e});
    return out;
}

std::string describe(const Fault& f) { return std::string(saveStepName(f.step)) + " " + strerror(f.err); }

class SaveFaultTest : public MemoTest {
protected:
    void TearDown() override
    {
        setSaveFaultHook({});
        MemoTest::TearDown();
    }

    // Runs command once per fault, from the same file each time, and checks what every
    // failed save must leave; `command` checks what is particular to it.
    void forEachFault(
        const char* what, const QByteArray& file, const std::function<void(const Fault&)>& command)
    {
        int injected = 0;
        for (const Fault& f : allFaults()) {
            SCOPED_TRACE(describe(f));
            ini.write(file);
            setIniPath(ini.path());
            LoadTitleList();
            boxes.clear();
            int hits = 0;
            setSaveFaultHook([&](SaveStep s) {
                if (s != f.step || hits > 0)
                    return 0;
                ++hits;
                return f.err;
            });
            command(f);
            setSaveFaultHook({});
            injected += hits;

            EXPECT_EQ(hits, 1) << "the save never reached this step";
            EXPECT_EQ(ini.bytes(), file);
            EXPECT_EQ(QDir(ini.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Memokura.ini"});
            const QString reason = f.err == ENOSPC ? QStringLiteral("ディスクの空き容量が足りません。")
                                                   : QStringLiteral("入出力エラーが発生しました。");
            const auto stop = std::find_if(
                boxes.begin(), boxes.end(), [&](const ShownBox& b) { return b.text.startsWith(StopText); });
            ASSERT_NE(stop, boxes.end()) << "no message";
            EXPECT_EQ(stop->icon, forms::Icon::Stop);
            EXPECT_EQ(stop->text, StopText + "\n" + ini.path() + "\n" + reason);
        }
        std::printf("reliability: %d save faults injected into %s\n", injected, what);
        EXPECT_EQ(injected, int(allFaults().size()));
    }

    static void retype(QLineEdit* box, const QString& text)
    {
        box->selectAll();
        typeText(box, text);
    }
    static void retype(MemoTextBox* box, const QString& text)
    {
        box->selectAll();
        typeText(box, text);
    }

    // Fills the editor in, stores, and checks that the failure keeps it open with the texts.
    void storeInEditorExpectingItToStay(Qt::Key opensWith)
    {
        const QString title = QStringLiteral("銀行 暗証"), body = QStringLiteral("1234 / 口座 98765");
        whenEditor([&](frmEdit* editor) {
            retype(editor->Text2, title);
            retype(editor->Text1, body);
            editor->Command1->click();
            QApplication::processEvents();
            EXPECT_TRUE(editor->isVisible()) << "the editor closed on a failed save";
            EXPECT_EQ(editor->Text2->text(), title);
            EXPECT_EQ(editor->Text1->text(), body);
            editor->Command2->click();
        });
        pressKey(main->Combo1, opensWith);
    }

    const std::vector<Memo> threeMemos{{"A", "a"}, {"B", "b"}, {"C", "c"}};
};

TEST_F(SaveFaultTest, FirstRunPasswordRecordIsReportedAndTheRunGoesOn)
{
    // A file without a record, so that there is something to keep byte for byte.
    forEachFault("the first-run password record", "[Location]\r\nLeft=0\r\nTop=0\r\n", [&](const Fault&) {
        MemoKey.clear();
        answerPrompt(QStringLiteral("first"));
        EXPECT_TRUE(passwordGate());
        EXPECT_EQ(MemoKey, QStringLiteral("first"));
        EXPECT_EQ(ends, 0);
    });
}

TEST_F(SaveFaultTest, EditorAddKeepsTheDialogOpenWithWhatWasTyped)
{
    forEachFault("the editor's add", listOf(threeMemos, MemoKey),
        [&](const Fault&) { storeInEditorExpectingItToStay(Qt::Key_Insert); });
}

TEST_F(SaveFaultTest, EditorUpdateKeepsTheDialogOpenWithWhatWasTyped)
{
    forEachFault("the editor's update", listOf(threeMemos, MemoKey), [&](const Fault&) {
        main->Combo1->setCurrentIndex(1);
        storeInEditorExpectingItToStay(Qt::Key_Backspace);
    });
}

TEST_F(SaveFaultTest, DeleteKeepsEveryMemoListed)
{
    forEachFault("the delete", listOf(threeMemos, MemoKey), [&](const Fault&) {
        main->Combo1->setCurrentIndex(1);
        nextYesNo = forms::Answer::Yes;
        pressKey(main->Combo1, Qt::Key_Delete);
        EXPECT_EQ(listed(), (QStringList{"A", "B", "C"}));
    });
}

// A save that would make the file larger than any start reads is refused before anything is
// written, naming the limit, and the editor keeps what was typed. The test sets a small limit.
TEST_F(SaveFaultTest, AddPastTheReadLimitIsRefusedNamingTheLimit)
{
    const QByteArray file = listOf(threeMemos, MemoKey);
    ini.write(file);
    LoadTitleList();
    const qint64 limit = file.size() + 20;
    setFileSizeLimitForTest(limit);
    boxes.clear();
    storeInEditorExpectingItToStay(Qt::Key_Insert);
    setFileSizeLimitForTest(0);
    EXPECT_EQ(ini.bytes(), file);
    EXPECT_EQ(QDir(ini.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Memokura.ini"});
    ASSERT_FALSE(boxes.empty()) << "no message";
    EXPECT_EQ(boxes.front().text,
        StopText + "\n" + ini.path() + "\n"
            + QStringLiteral("設定ファイルが読み込める大きさの上限（%1 bytes）を超えます。").arg(limit));
    EXPECT_EQ(listed(), (QStringList{"A", "B", "C"}));
}

TEST_F(SaveFaultTest, PasswordChangeKeepsTheDialogOpenAndTheOldPassword)
{
    const QByteArray file = memofile::fileOf(threeMemos, MemoKey);
    const QString oldKey = MemoKey;
    forEachFault("the password change", file, [&](const Fault&) {
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            submitPasswordChange(dialog, oldKey, QStringLiteral("newer"));
            EXPECT_TRUE(dialog->isVisible()) << "the dialog closed on a failed save";
            EXPECT_EQ(dialog->Text1->text(), oldKey);
            EXPECT_EQ(dialog->Text2->text(), QStringLiteral("newer"));
            dialog->cmdCancel->click();
        });
        showPasswordChange();
        EXPECT_EQ(MemoKey, oldKey);
    });
}

// The folder will not flush after the new file is in place, on a file system without hard
// links: the change has been made, so the program goes on as after a save and says that the
// change may not survive a crash. The password change in particular moves MemoKey with the
// file, so a second OK can never re-key memos from the old password.
class FolderFlushFailure : public SaveFaultTest {
protected:
    void SetUp() override
    {
        SaveFaultTest::SetUp();
        linkshim::noHardLinks = true;
        setSaveFaultHook([](SaveStep s) { return s == SaveStep::DirFsync ? EIO : 0; });
    }
    void TearDown() override
    {
        linkshim::noHardLinks = false;
        SaveFaultTest::TearDown();
    }
    void expectWarned()
    {
        const auto warn = std::find_if(boxes.begin(), boxes.end(), [](const ShownBox& b) {
            return b.text.startsWith(QStringLiteral("設定ファイルは保存しましたが"));
        });
        ASSERT_NE(warn, boxes.end()) << "no warning";
        EXPECT_TRUE(warn->text.endsWith(QStringLiteral("入出力エラーが発生しました。")))
            << warn->text.toStdString();
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                      [](const ShownBox& b) { return b.text.startsWith(StopText); }),
            0);
    }
};

TEST_F(FolderFlushFailure, PasswordChangeTakesEffectAndClosesTheDialog)
{
    ini.write("[Memokura]\r\nKey=" + EncryptText(MemoKey, RecordKey).toLatin1() + "\r\n"
        + listOf(threeMemos, MemoKey));
    setIniPath(ini.path());
    LoadTitleList();
    const QString oldKey = MemoKey;
    bool closed = false;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmLogin*>(modal);
        ASSERT_NE(dialog, nullptr);
        submitPasswordChange(dialog, oldKey, QStringLiteral("newer"));
        closed = !dialog->isVisible();
        if (!closed) // what a user would do next: press OK again
            dialog->cmdOK->click();
    });
    showPasswordChange();
    setSaveFaultHook({});
    EXPECT_TRUE(closed) << "the dialog stayed open over a file that holds the new password";
    EXPECT_EQ(MemoKey, QStringLiteral("newer"));
    expectWarned();
    setIniPath(ini.path());
    EXPECT_EQ(DecryptText(ReadIni("Memokura", "Key"), RecordKey), QStringLiteral("newer"));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(slot(n), threeMemos[size_t(n)]) << "slot " << n;
}

TEST_F(FolderFlushFailure, DeleteTakesEffectAndTheListFollowsTheFile)
{
    useMemos(threeMemos);
    main->Combo1->setCurrentIndex(1);
    nextYesNo = forms::Answer::Yes;
    pressKey(main->Combo1, Qt::Key_Delete);
    setSaveFaultHook({});
    EXPECT_EQ(listed(), (QStringList{"A", "C"}));
    expectWarned();
}

TEST_F(FolderFlushFailure, EditorAddTakesEffectAndCloses)
{
    useMemos(threeMemos);
    bool closed = false;
    whenEditor([&](frmEdit* editor) {
        retype(editor->Text2, QStringLiteral("D"));
        retype(editor->Text1, QStringLiteral("d"));
        editor->Command1->click();
        QApplication::processEvents();
        closed = !editor->isVisible();
    });
    pressKey(main->Combo1, Qt::Key_Insert);
    setSaveFaultHook({});
    EXPECT_TRUE(closed);
    EXPECT_EQ(listed(), (QStringList{"A", "B", "C", "D"}));
    expectWarned();
}

struct ReasonCase {
    const char* name;
    int err; // made to fail the save's first step; 0: as the file system has it
    const char* folder; // the settings file in this folder, missing, when set
    const char* reason;
};

class FailureReasonTest : public MemoTest, public ::testing::WithParamInterface<ReasonCase> { };

// The user reads why in one Japanese sentence; only an errno without one of its own is named.
TEST_P(FailureReasonTest, SaysWhyInJapanese)
{
    const ReasonCase& c = GetParam();
    useMemos({{"A", "a"}});
    if (c.folder)
        setIniPath(ini.dir() + "/" + c.folder + "/Memokura.ini");
    if (c.err)
        setSaveFaultHook([&](SaveStep) { return c.err; });
    whenEditor([](frmEdit* editor) {
        editor->Command1->click();
        editor->Command2->click();
    });
    pressKey(main->Combo1, Qt::Key_Insert);
    setSaveFaultHook({});

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, StopText + "\n" + iniPath() + "\n" + QString::fromUtf8(c.reason));
    const QString shown = QString(boxes[0].text).remove(iniPath());
    const QString letters = QString(shown).remove(QRegularExpression(QStringLiteral("（E[A-Z]+）")));
    EXPECT_FALSE(letters.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureReasonTest,
    ::testing::Values(ReasonCase{"NoSpaceLeft", ENOSPC, nullptr, "ディスクの空き容量が足りません。"},
        ReasonCase{"QuotaExceeded", EDQUOT, nullptr, "ディスクの空き容量が足りません。"},
        ReasonCase{"NoPermission", EACCES, nullptr, "書き込みの権限がありません。"},
        ReasonCase{"NotPermitted", EPERM, nullptr, "書き込みの権限がありません。"},
        ReasonCase{"ReadOnlyFileSystem", EROFS, nullptr, "読み取り専用のファイルシステムです。"},
        ReasonCase{"InputOutputError", EIO, nullptr, "入出力エラーが発生しました。"},
        ReasonCase{"FolderMissing", 0, "missing", "保存先のフォルダがありません。"},
        ReasonCase{"AnyOtherIsNamed", EMFILE, nullptr, "書き込み中にエラーが発生しました。（EMFILE）"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReason, ValueTheFileCannotHoldIsSaidInJapanese)
{
    TempIni ini;
    const StoreResult result = WriteIni("List", "Title0", QStringLiteral("two\nlines"));
    ASSERT_FALSE(result);
    EXPECT_EQ(failureReason(result), "設定ファイルに保存できない値が含まれています。");
}

} // namespace
