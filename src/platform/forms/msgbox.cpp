#include "platform/forms/msgbox.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/forms/formload.h"
#include "platform/forms/frame.h"

namespace memokura::forms {

namespace {

Responder g_responder;

} // namespace

Answer msgBox(const QString& text, Buttons buttons, Icon icon)
{
    if (g_responder)
        return g_responder(text, buttons, icon);

    QMessageBox box(mainWindow());
    box.setWindowTitle(QStringLiteral("Memokura"));
    // Titles and paths are shown as typed: a title such as "<b>X</b>" is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(icon == Icon::Stop   ? QMessageBox::Critical
            : icon == Icon::Question ? QMessageBox::Question
                                     : QMessageBox::NoIcon);
    QPushButton* merge = nullptr;
    QAbstractButton* ignore = nullptr;
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (buttons == Buttons::MergeLaterIgnore) {
        // One role for the three keeps them in this order on every style.
        merge = box.addButton(QStringLiteral("統合"), QMessageBox::ActionRole);
        QPushButton* later = box.addButton(QStringLiteral("後で"), QMessageBox::ActionRole);
        ignore = box.addButton(QStringLiteral("無視"), QMessageBox::ActionRole);
        // Enter takes what the box offers; Esc and the close box put it off.
        box.setDefaultButton(merge);
        box.setEscapeButton(later);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Framed and centred on the screen like the dialogs: over the small main window it
    // would sit in a corner whenever the window does.
    setDialogFrame(&box, Frame::Dialog);
    showModal(&box);
    const int result = box.result();
    if (buttons == Buttons::MergeLaterIgnore)
        return box.clickedButton() == merge ? Answer::Merge
            : box.clickedButton() == ignore ? Answer::Ignore
                                            : Answer::Later;
    if (buttons == Buttons::YesNo)
        return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

void setResponder(Responder responder) { g_responder = std::move(responder); }

} // namespace memokura::forms
