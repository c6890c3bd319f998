#pragma once
#include <QString>

#include <functional>

namespace memokura::forms {

enum class Icon { None, Stop, Question };
// MergeLaterIgnore: 統合, 後で and 無視, for a conflict copy found beside the file; Enter is
// 統合, Esc 後で.
enum class Buttons { Ok, YesNo, MergeLaterIgnore };
enum class Answer { Ok, Yes, No, Merge, Later, Ignore };

// A modal message box titled "Memokura", parented to the main window.
Answer msgBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Tests answer message boxes without a person: the responder sees each box and returns
// the button pressed. An empty responder restores the real boxes.
using Responder = std::function<Answer(const QString& text, Buttons, Icon)>;
void setResponder(Responder responder);

} // namespace memokura::forms
