#pragma once
#include <QString>

class QComboBox;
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

// A drop-down list that takes no typing, as the forms have it: its list opens below the box
// at the box's width, a few rows with a scroll bar, in a time that does not grow with the
// number of entries. The toolkit's own popup style would measure every entry on each open
// and widen to the longest, as tall as the screen.
void makeDropDownList(QComboBox* box);

// Shows "*" for every character typed into a password box, whatever the style's default.
void setPasswordChar(QLineEdit* box);

// The program icon, a safe.
QIcon programIcon();

} // namespace memokura::forms
