#pragma once
#include <QDialog>
#include <QString>

#include <optional>

#include "store/memos.h"

class QPushButton;

namespace memokura {

class LimitedLineEdit;
class MemoTextBox;

// The memo editor: one memo's title and body, viewed, updated or added as EditMode says.
class frmEdit : public QDialog {
    Q_OBJECT
public:
    explicit frmEdit(QWidget* parent = nullptr);

    LimitedLineEdit* Text2 = nullptr; // title
    MemoTextBox* Text1 = nullptr; // body, line breaks as CR LF
    QPushButton* Command1 = nullptr; // store
    QPushButton* Command2 = nullptr; // cancel
    QPushButton* Command3 = nullptr; // close, view mode only

    // The memo viewed or updated, as stored when the editor opened; slot -1 while adding.
    store::PickedMemo memo;

    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // The close box; Esc never gets here.
    void reject() override;

signals:
    // A store met a file that no longer holds the memo as the editor opened it: the texts stay
    // in the boxes, and whoever opened the editor shows the file as it is now.
    void changedElsewhere();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Loads the editor afresh (running Form_Load with the EditMode in force) unless it is loaded.
frmEdit* loadEditor();
// The editor while it is loaded, else null.
frmEdit* loadedEditor();

// A memo shown in the editor for viewing or updating.
struct ShownMemo {
    store::PickedMemo picked;
    QString title;
    QString body;
};
// Loads the editor with the EditMode in force, puts the memo into its boxes (adding starts
// from the boxes' own texts), shows it modally and unloads it. Whether a memo was stored.
bool showEditor(const std::optional<ShownMemo>& memo);

} // namespace memokura
