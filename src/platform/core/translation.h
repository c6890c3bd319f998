#pragma once

namespace memokura::platform {

// Qt's own texts (buttons, the command line's help and errors) in Japanese, as the rest of
// the program speaks; left in English where the translation is not installed. Call once the
// application object exists.
void installQtTranslation();

} // namespace memokura::platform
