#pragma once
#include <QString>

class QIcon;
class QLabel;
class QLineEdit;
class QWidget;

namespace memokura::forms {

// Gives a form its name: the object name tools and tests find it by, and the window role
// the window manager and test drivers see on its window.
void nameForm(QWidget* form, const QString& name);

// A label of a form, placed in twips, its caption at the top left as the forms draw it.
QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
              int width, int height);

// Shows "*" for every character typed into a password box, whatever the style's default.
void setPasswordChar(QLineEdit* box);

// The program icon, a safe.
QIcon programIcon();

} // namespace memokura::forms
