#pragma once
#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace memokura {

// The password change: the current password, the new one, and every memo rewritten under it.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
    // Both passwords are wiped from their boxes however the dialog closes.
    ~frmLogin() override;

    QLineEdit* Text1 = nullptr; // current password
    QLineEdit* Text2 = nullptr; // new password
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    std::array<QLabel*, 2> lblLabels{};

    void cmdOK_Click();
    void cmdCancel_Click();

    // Esc and the close box end up here; they change nothing.
    void reject() override;
};

} // namespace memokura
