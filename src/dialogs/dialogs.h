#pragma once

namespace memokura {

// Each dialog is loaded afresh, shown modally and unloaded when it closes.
void showPasswordChange(); // frmLogin
void showVersionBox(); // frm_Version

// Unloading a dialog that is not loaded does nothing.
void unloadEditor(); // frmEdit
void unloadPasswordChange(); // frmLogin
void unloadVersionBox(); // frm_Version

} // namespace memokura
