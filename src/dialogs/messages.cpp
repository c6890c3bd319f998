#include "dialogs/messages.h"

#include "platform/core/codepage.h"
#include "platform/forms/forms.h"

namespace memokura {

void showWriteFailure(const store::StoreResult& result)
{
    forms::msgBox(QStringLiteral("設定ファイルに書き込めませんでした。\n") + store::iniPath()
                      + QStringLiteral(" : ") + result.reason,
                  forms::Buttons::Ok, forms::Icon::Stop);
}

void showSaveWarning(const store::StoreResult& result)
{
    if (result.warning.isEmpty())
        return;
    forms::msgBox(QStringLiteral("設定ファイルは保存しましたが、ディスクへの書き込みを確認できませんでした。\n")
                      + store::iniPath() + QStringLiteral(" : ") + result.warning,
                  forms::Buttons::Ok, forms::Icon::Stop);
}

bool refuseUnencodable(const QString& text)
{
    const QString bad = platform::cp932::unencodable(text);
    if (bad.isEmpty())
        return false;
    forms::msgBox(QStringLiteral("使用できない文字が含まれています：") + bad, forms::Buttons::Ok,
                  forms::Icon::Stop);
    return true;
}

} // namespace memokura
