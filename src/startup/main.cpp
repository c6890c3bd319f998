#include <QApplication>

#include "mainwin/frmmain.h"
#include "platform/forms.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    memokura::forms::setUpApplication(app);

    auto* main = new memokura::frmMain;
    memokura::forms::setMainWindow(main);
    if (!main->Form_Load())
        return 0;
    return app.exec();
}
