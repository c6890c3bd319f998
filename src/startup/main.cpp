#include <QApplication>

#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "platform/core/instancelock.h"
#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/settings.h"

int main(int argc, char** argv)
{
    memokura::forms::chooseWindowSystem();
    QApplication app(argc, argv);
    memokura::forms::setUpApplication(app);
    memokura::forms::onSessionEnd(&memokura::requestShutdown);

    // A second instance on the same file would pack the list under the first one's feet.
    if (!memokura::platform::lockSettingsFolder(memokura::store::iniPath())) {
        memokura::forms::msgBox(QStringLiteral("Memokura は既に起動しています"));
        return 0;
    }

    auto* main = new memokura::frmMain;
    memokura::forms::setMainWindow(main);
    if (!memokura::startUp(main))
        return 0;
    return app.exec();
}
