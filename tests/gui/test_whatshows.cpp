// What a user and a screen reader get from the windows: every message box shows its text as
// typed, never as markup, and every control has a name taken from what the window shows.
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "buildconfig.h"
#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/frmversion.h"
#include "dialogs/messages.h"
#include "memofixture.h"
#include "startup/form3.h"

using namespace memokura;
using namespace memokura::store;

namespace {

QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

struct BoxCase {
    const char* name;
    const char* title; // of the one memo; its delete question is the box
    const char* folder; // else: a save into this missing folder fails, and its path is shown
};

class RealBoxTest : public MemoTest, public ::testing::WithParamInterface<BoxCase> { };

// The test's responder answers boxes before one is built, so these let the real box show.
TEST_P(RealBoxTest, ShowsMarkupAsTypedCharacters)
{
    const BoxCase& c = GetParam();
    forms::setResponder({});
    QString expected;
    if (c.title) {
        useMemos({{QString::fromUtf8(c.title), "1"}});
        expected =
            QStringLiteral("「") + QString::fromUtf8(c.title) + QStringLiteral("」を削除していいですか？");
    } else {
        setIniPath(ini.dir() + "/" + QString::fromUtf8(c.folder) + "/Memokura.ini");
        expected = QStringLiteral("設定ファイルに書き込めませんでした。\n") + iniPath();
    }

    bool seen = false;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = true;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // What the label shows, read back as a screen reader reads it.
        EXPECT_TRUE(accessibleName(label).startsWith(expected)) << accessibleName(label).toStdString();
        EXPECT_EQ(box->windowTitle(), "Memokura");
        if (QAbstractButton* no = box->button(QMessageBox::No))
            no->click();
        else
            box->button(QMessageBox::Ok)->click();
    });
    if (c.title)
        pressKey(main->Combo1, Qt::Key_Delete);
    else
        showWriteFailure(WriteIni("List", "Title0", "x"));
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Boxes, RealBoxTest,
    ::testing::Values(BoxCase{"BoldTagsInTheDeleteQuestion", "<b>X</b>", nullptr},
        BoxCase{"EntityAndTagsInTheDeleteQuestion", "<b>X</b> &lt; y", nullptr},
        BoxCase{"MarkupInThePathOfAFailedSave", nullptr, "<i>f</i>&amp;"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every control of a window and what a screen reader calls it.
using Names = std::map<std::string, std::string>;

Names namesOf(QWidget* window)
{
    Names out;
    out[window->objectName().toStdString()] = accessibleName(window).toStdString();
    for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            out[w->objectName().toStdString()] = accessibleName(w).toStdString();
    return out;
}

class AccessibleNameTest : public MemoTest { };

TEST_F(AccessibleNameTest, EveryControlHasTheNameOfWhatTheWindowShowsBesideIt)
{
    useMemos({{"first", "1"}});
    EditMode = QStringLiteral("EDIT");
    frmEdit* editor = loadEditor();
    frmLogin login;
    frm_Version version;
    Form3 prompt;

    EXPECT_EQ(namesOf(main), (Names{{"frmMain", "Memokura"}, {"Combo1", "first"}}));
    EXPECT_EQ(namesOf(editor),
        (Names{{"frmEdit", "Memokura"}, {"Text2", "タイトル"}, {"Text1", "メモ"}, {"Command1", "更新"},
            {"Command2", "キャンセル"}, {"Command3", "閉じる"}}));
    EXPECT_EQ(namesOf(&login),
        (Names{{"frmLogin", "パスワード変更"}, {"Text1", "現在のﾊﾟｽﾜｰﾄﾞ"}, {"Text2", "新しいﾊﾟｽﾜｰﾄﾞ"},
            {"cmdOK", "OK"}, {"cmdCancel", "ｷｬﾝｾﾙ"}, {"lblLabels(0)", "現在のﾊﾟｽﾜｰﾄﾞ"},
            {"lblLabels(1)", "新しいﾊﾟｽﾜｰﾄﾞ"}}));
    EXPECT_EQ(namesOf(&version),
        (Names{{"frm_Version", "バージョン情報"}, {"Command1", "OK"}, {"Label3", "Memokura"},
            {"Label2", "Version " MEMOKURA_VERSION}, {"Label1", "パスワード付きメモ帳"},
            {"Image1", "Memokura"}}));
    EXPECT_EQ(namesOf(&prompt),
        (Names{{"Form3", "Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ"},
            {"Text1", "ﾊﾟｽﾜｰﾄﾞを入力して下さい"}}));
    // The password labels are their boxes' buddies; they still show their captions alone.
    EXPECT_EQ(login.lblLabels[0]->buddy(), login.Text1);
    EXPECT_EQ(login.lblLabels[1]->buddy(), login.Text2);
    EXPECT_EQ(login.lblLabels[0]->text(), "現在のﾊﾟｽﾜｰﾄﾞ");
}

} // namespace
