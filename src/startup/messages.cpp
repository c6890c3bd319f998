/*
 * Shows stop messages for a failed save and for text the code page cannot hold, and trims spaces
 * from text.
 */
#include "startup/messages.h"

#include "platform/codepage.h"
#include "platform/forms.h"
#include "store/settings.h"

namespace memokura {

void ShowWriteFailure()
{
    forms::msgBox(QStringLiteral("設定ファイルに書き込めませんでした。\n") + IniPath()
                      + QStringLiteral(" : ") + LastIniError(),
                  forms::Buttons::Ok, forms::Icon::Stop);
}

bool RefuseUnencodable(const QString& text)
{
    const QString bad = cp932::unencodable(text);
    if (bad.isEmpty())
        return false;
    forms::msgBox(QStringLiteral("使用できない文字が含まれています：") + bad, forms::Buttons::Ok,
                  forms::Icon::Stop);
    return true;
}

QString TrimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    // Stopping at first makes a text of nothing but spaces come out empty; for two spaces, "a b"
    // and one space, first is 2 and last 5.
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

} // namespace memokura
