#pragma once

namespace memokura {

// Each dialog is loaded afresh, shown modally and unloaded when it closes.
void ShowPasswordChange();   // frmLogin
void ShowVersionBox();       // frm_Version

// Unloading a dialog that is not loaded does nothing.
void UnloadEditor();          // frmEdit
void UnloadPasswordChange();  // frmLogin
void UnloadVersionBox();      // frm_Version

} // namespace memokura
