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
QLabel* label(
    QWidget* parent, const QString& name, const QString& caption, int left, int top, int width, int height);

// A drop-down list that takes no typing, as the forms have it: its list opens below the box
// at the box's width, a few rows with a scroll bar, in a time that does not grow with the
// number of entries. The toolkit's own popup style would measure every entry on each open
// and widen to the longest, as tall as the screen.
void makeDropDownList(QComboBox* box);

// Shows "*" for every character typed into a password box, whatever the style's default, and
// gives the box room for its longest text at once: a text grown key by key would leave a freed
// copy of the password so far at each step.
void setPasswordChar(QLineEdit* box);
// A password box's text in a string of its own that shares no buffer with the box, so that
// each can be wiped without the other.
QString secretText(const QLineEdit* box);
// Overwrites a password box's text where the box keeps it, then empties the box and its undo
// steps, leaving it room for a new text as setPasswordChar does.
void wipeBox(QLineEdit* box);

// The program icon, a safe.
QIcon programIcon();

} // namespace memokura::forms
