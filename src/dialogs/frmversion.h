#pragma once
#include <QDialog>

class QKeyEvent;
class QLabel;
class QPaintEvent;
class QPushButton;

namespace memokura {

// The version box: the program's name, its version and a notice beside the icon.
class frm_Version : public QDialog {
    Q_OBJECT
public:
    explicit frm_Version(QWidget* parent = nullptr);

    QPushButton* Command1 = nullptr;
    QLabel* Label3 = nullptr; // the program's name
    QLabel* Label2 = nullptr; // the version
    QLabel* Label1 = nullptr; // the notice
    QLabel* Image1 = nullptr; // the program icon

    void Command1_Click();

    // The close box closes the box like "OK".
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace memokura
