#pragma once
#include <QSize>
#include <QString>

class QDialog;
class QWidget;

namespace memokura::forms {

// The frames of the program's dialogs. None can be minimised, maximised or resized.
enum class Frame {
    Prompt, // a title bar with the caption only: no close box, no icon, no buttons
    Dialog, // a title bar with a close box
    DialogWithIcon, // a title bar with the icon and a close box
};

// Gives a dialog its frame, asked of the window manager through the window's flags (the
// prompt's, which no flags give, through a hint of its own), and centres it on the screen by
// its outer size before it is first seen. The dialog is also kept on the screen (keepOnScreen).
void setDialogFrame(QDialog* dialog, Frame frame);

// One of the program's dialogs: its frame (setDialogFrame), the form's name (nameForm), its
// caption and the program icon, at a fixed size.
void setUpDialog(QDialog* dialog, Frame frame, const QString& form, const QString& caption, QSize size);

// A window the window manager minimises anyway comes back at once: the program has no
// task-bar entry to bring it back by, so it would seem to have vanished.
void keepOnScreen(QWidget* window);

} // namespace memokura::forms
