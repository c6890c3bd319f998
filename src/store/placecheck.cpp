#include "store/placecheck.h"

#include "platform/core/ownership.h"
#include "store/settings.h"

namespace memokura::store {

QString unsafePlaceMessage()
{
    const std::optional<platform::UnsafePlace> place = platform::unsafeSettingsPlace(iniPath());
    if (!place)
        return {};
    if (place->hardLinks > 1)
        return QStringLiteral(
            "設定ファイル %1 には名前（ハードリンク）が %2 つあるので使えません。\n"
            "保存するとこの名前のファイルだけが置き換わり、ほかの名前には古い内容が残ります。\n"
            "ほかの名前を消すか、ファイルをコピーして別々にして下さい。")
            .arg(place->path)
            .arg(place->hardLinks);
    const QString what = place->folder ? QStringLiteral("設定ファイルのフォルダ %1").arg(place->path)
                                       : QStringLiteral("設定ファイル %1").arg(place->path);
    const QString fix = QStringLiteral("chmod %1 %2").arg(place->folder ? u"700" : u"600", place->path);
    if (place->otherOwner)
        return what + QStringLiteral(" は別のユーザーのものなので使えません。\n自分のものにして ") + fix
            + QStringLiteral(" で他のユーザーを締め出して下さい。");
    return what + QStringLiteral(" は他のユーザーも書き込めるので使えません。\n") + fix
        + QStringLiteral(" で直して下さい。");
}

} // namespace memokura::store
