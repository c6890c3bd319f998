// The title list's drop-down as the user opens it: below the list at the list's own width,
// however long the titles and however many, a few rows at a time.
#include "memofixture.h"

#include <QAbstractItemView>
#include <QScrollBar>

using namespace memokura;

namespace {

class DropDownTest : public MemoTest { };

TEST_F(DropDownTest, OpensBelowTheListAtItsWidthWhateverTheTitles)
{
    std::vector<Memo> memos;
    for (int i = 0; i < 300; ++i)
        memos.push_back({QStringLiteral("メモ %1").arg(i), QString()});
    memos[150].title = QString(50, QChar(0x9577)); // 長 fifty times: far wider than the list
    useMemos(memos);
    QComboBox* list = main->Combo1;
    ASSERT_EQ(list->count(), 300);

    for (int open = 0; open < 2; ++open) {
        list->showPopup();
        QWidget* popup = list->view()->window();
        ASSERT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->width(), list->width()) << "open " << open;
        EXPECT_EQ(popup->geometry().left(), list->mapToGlobal(QPoint(0, 0)).x());
        EXPECT_GE(popup->geometry().top(), list->mapToGlobal(QPoint(0, list->height() - 1)).y())
            << "the list opens over the box instead of below it";
        const int row = list->view()->visualRect(list->model()->index(0, 0)).height();
        EXPECT_LE(popup->height(), 12 * row) << "more than a few rows: " << popup->height() << " px";
        EXPECT_TRUE(list->view()->verticalScrollBar()->isVisible());
        list->hidePopup();
        list->setCurrentIndex(150); // the longest title chosen changes nothing
    }
}

} // namespace
