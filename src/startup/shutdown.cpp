#include <QApplication>

#include "dialogs/dialogs.h"
#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "mainwin/skin.h"
#include "platform/forms.h"
#include "startup/form3.h"
#include "startup/positiontext.h"
#include "store/settings.h"

namespace memokura {

namespace {

// The exit must not be stopped by one window or one write; a step that fails is passed over.
template <class Step>
void skipOnFailure(Step step)
{
    try {
        step();
    } catch (...) {
    }
}

void UnloadForm3()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* prompt = qobject_cast<Form3*>(window))
            forms::unload(prompt);
}

} // namespace

void frmMenu::Form_QueryUnload(int& /*cancel*/, int /*unloadMode*/)
{
    skipOnFailure(UnloadVersionBox);
    skipOnFailure(UnloadForm3);
    skipOnFailure(Unload_frm_RGN_Picture);
    skipOnFailure(UnloadEditor);
    skipOnFailure(UnloadPasswordChange);
    // Both values go in one save, so the file never holds one new coordinate and one old.
    skipOnFailure([] {
        frmMain* main = MainForm();
        if (!main)
            return;
        StoreScope scope;
        WriteIni(QStringLiteral("Location"), QStringLiteral("Left"),
                 PositionText(float(forms::twips(main->x()))));
        WriteIni(QStringLiteral("Location"), QStringLiteral("Top"),
                 PositionText(float(forms::twips(main->y()))));
        scope.commit();
    });
    skipOnFailure([] { forms::unload(MainForm()); });
    forms::endProgram();
}

} // namespace memokura
