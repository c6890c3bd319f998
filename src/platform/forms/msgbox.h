#pragma once
#include <QString>

#include <functional>

namespace memokura::forms {

enum class Icon { None, Stop, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// A modal message box titled "Memokura", parented to the main window.
Answer msgBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Tests answer message boxes without a person: the responder sees each box and returns
// the button pressed. An empty responder restores the real boxes.
using Responder = std::function<Answer(const QString& text, Buttons, Icon)>;
void setResponder(Responder responder);

} // namespace memokura::forms
