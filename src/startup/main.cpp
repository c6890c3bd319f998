#include <QApplication>

#include "mainwin/frmmain.h"
#include "platform/forms.h"
#include "platform/instancelock.h"
#include "store/settings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    memokura::forms::setUpApplication(app);

    // A second instance on the same file would pack the list under the first one's feet.
    if (!memokura::LockSettingsFolder(memokura::IniPath())) {
        memokura::forms::msgBox(QStringLiteral("Memokura は既に起動しています"));
        return 0;
    }

    auto* main = new memokura::frmMain;
    memokura::forms::setMainWindow(main);
    if (!main->Form_Load())
        return 0;
    return app.exec();
}
