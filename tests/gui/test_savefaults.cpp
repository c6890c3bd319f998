// Every command that saves, with the save failing at each of its steps with a full disk and
// with an I/O error: the file stays byte for byte, no temporary is left, the user is told
// why, and what was typed into a dialog is still there.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/textbox.h"
#include "memofixture.h"
#include "platform/core/safesave.h"
#include "startup/startup.h"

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

std::vector<Fault> allFaults()
{
    std::vector<Fault> out;
    for (SaveStep s : {SaveStep::Create, SaveStep::Write, SaveStep::Fsync, SaveStep::Close,
                       SaveStep::Rename, SaveStep::DirFsync})
        for (int e : {ENOSPC, EIO})
            out.push_back({s, e});
    return out;
}

std::string describe(const Fault& f)
{
    return std::string(saveStepName(f.step)) + " " + strerror(f.err);
}

class SaveFaultTest : public MemoTest {
protected:
    void TearDown() override
    {
        setSaveFaultHook({});
        MemoTest::TearDown();
    }

    // Runs command once per fault, from the same file each time, and checks what every
    // failed save must leave; `command` checks what is particular to it.
    void forEachFault(const char* what, const QByteArray& file,
                      const std::function<void(const Fault&)>& command)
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
            const QString reason = QString::fromLocal8Bit(strerror(f.err));
            const auto stop = std::find_if(boxes.begin(), boxes.end(), [&](const ShownBox& b) {
                return b.text.startsWith(StopText);
            });
            ASSERT_NE(stop, boxes.end()) << "no message";
            EXPECT_EQ(stop->icon, forms::Icon::Stop);
            EXPECT_TRUE(stop->text.contains(reason)) << stop->text.toStdString();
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
        whenModal([&](QWidget* modal) {
            auto* editor = qobject_cast<frmEdit*>(modal);
            ASSERT_NE(editor, nullptr);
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
    forEachFault("the first-run password record", "[Location]\r\nLeft=0\r\nTop=0\r\n",
                 [&](const Fault&) {
                     MemoKey.clear();
                     whenModal([](QWidget* modal) {
                         auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
                         ASSERT_NE(box, nullptr);
                         typeText(box, QStringLiteral("first"));
                         pressKey(box, Qt::Key_Return);
                     });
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

TEST_F(SaveFaultTest, PasswordChangeKeepsTheDialogOpenAndTheOldPassword)
{
    const QByteArray file = memofile::fileOf(threeMemos, MemoKey);
    const QString oldKey = MemoKey;
    forEachFault("the password change", file, [&](const Fault&) {
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            typeText(dialog->Text1, oldKey);
            typeText(dialog->Text2, QStringLiteral("newer"));
            dialog->cmdOK->click();
            QApplication::processEvents();
            EXPECT_TRUE(dialog->isVisible()) << "the dialog closed on a failed save";
            EXPECT_EQ(dialog->Text1->text(), oldKey);
            EXPECT_EQ(dialog->Text2->text(), QStringLiteral("newer"));
            dialog->cmdCancel->click();
        });
        showPasswordChange();
        EXPECT_EQ(MemoKey, oldKey);
    });
}

} // namespace
