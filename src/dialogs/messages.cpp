#include "dialogs/messages.h"

#include "platform/core/codepage.h"
#include "platform/forms/forms.h"
#include "store/memocodec.h"

namespace memokura {

void showWriteFailure(const store::StoreResult& result)
{
    if (result.status == store::StoreResult::Status::Unreadable) {
        forms::msgBox(result.reason, forms::Buttons::Ok, forms::Icon::Stop);
        return;
    }
    forms::msgBox(QStringLiteral("設定ファイルに書き込めませんでした。\n") + store::iniPath()
                      + QStringLiteral(" : ") + result.reason,
                  forms::Buttons::Ok, forms::Icon::Stop);
}

bool refuseUnencodable(const QString& text)
{
    // The strong format stores UTF-8, so every character fits.
    if (store::fileFormat() == store::Format::Vault)
        return false;
    const QString bad = platform::cp932::unencodable(text);
    if (bad.isEmpty())
        return false;
    forms::msgBox(QStringLiteral("使用できない文字が含まれています：") + bad, forms::Buttons::Ok,
                  forms::Icon::Stop);
    return true;
}

} // namespace memokura
