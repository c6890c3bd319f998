// What a user and a screen reader get from the windows: every message box shows its text as
// typed, never as markup.
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs/messages.h"
#include "memofixture.h"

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
    const char* title;   // of the one memo; its delete question is the box
    const char* folder;  // else: a save into this missing folder fails, and its path is shown
};

class RealBoxTest : public MemoTest, public ::testing::WithParamInterface<BoxCase> {};

// The test's responder answers boxes before one is built, so these let the real box show.
TEST_P(RealBoxTest, ShowsMarkupAsTypedCharacters)
{
    const BoxCase& c = GetParam();
    forms::setResponder({});
    QString expected;
    if (c.title) {
        useMemos({{QString::fromUtf8(c.title), "1"}});
        expected = QStringLiteral("「") + QString::fromUtf8(c.title) + QStringLiteral("」を削除していいですか？");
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

INSTANTIATE_TEST_SUITE_P(
    Boxes, RealBoxTest,
    ::testing::Values(BoxCase{"BoldTagsInTheDeleteQuestion", "<b>X</b>", nullptr},
                      BoxCase{"EntityAndTagsInTheDeleteQuestion", "<b>X</b> &lt; y", nullptr},
                      BoxCase{"MarkupInThePathOfAFailedSave", nullptr, "<i>f</i>&amp;"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
