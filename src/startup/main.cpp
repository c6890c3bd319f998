#include <QApplication>

#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "platform/core/instancelock.h"
#include "platform/core/process.h"
#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/settings.h"

int main(int argc, char** argv)
{
    memokura::platform::protectProcessMemory();
    if (!memokura::forms::windowSystemAvailable(argc, argv))
        return 1;
    memokura::forms::chooseWindowSystem();
    QApplication app(argc, argv);
    memokura::forms::setUpApplication(app);
    memokura::forms::onSessionEnd(&memokura::requestShutdown);

    // A FIFO, a folder, a link to nothing or an unreadable file ends the program here, before
    // it takes a lock or shows a window.
    if (!memokura::settingsFileReadable())
        return 1;

    // A second instance on the same file would pack the list under the first one's feet.
    // When the folder cannot be made, the first save says why.
    memokura::store::makeIniFolder();
    using memokura::platform::LockResult;
    const LockResult lock = memokura::platform::lockSettingsFile(memokura::store::iniPath());
    if (lock.status == LockResult::Status::HeldElsewhere) {
        memokura::forms::msgBox(QStringLiteral("Memokura は既に起動しています"));
        return 0;
    }
    if (lock.status == LockResult::Status::Failed) {
        memokura::forms::msgBox(QStringLiteral("設定ファイルをロックできませんでした。\n")
                + memokura::store::iniPath() + QStringLiteral(" : ") + lock.error,
            memokura::forms::Buttons::Ok, memokura::forms::Icon::Stop);
        return 1;
    }

    auto* main = new memokura::frmMain;
    memokura::forms::setMainWindow(main);
    if (!memokura::startUp(main))
        return 0;
    return app.exec();
}
