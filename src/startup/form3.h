#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;

namespace memokura {

extern QString InputKey; // what the prompt returned, trimmed; empty means cancelled

// The password prompt. Enter confirms, Esc cancels; the result is left in InputKey.
class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);
    // The typed text is wiped from the box whichever way the prompt goes.
    ~Form3() override;

    QLineEdit* Text1 = nullptr;
    // On the first run the typed text becomes the password, so it must be storable.
    bool firstRun = false;

    void Form_Load();
    void Text1_KeyDown(int& keyCode, int shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace memokura
