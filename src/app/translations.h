#pragma once
// Qt's own French texts for the standard dialogs and buttons (file choosers, "Annuler", ...).

#include <QString>

namespace kestrane {

// Loads qtbase_fr.qm from Qt's translations folder, or from the "translations" folder beside
// the program when the system has none, and installs it. Returns the file loaded, or the
// empty text when none was found.
QString install_french_translations();

} // namespace kestrane
