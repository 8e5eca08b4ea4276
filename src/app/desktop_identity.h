#pragma once
// How Kestrane presents itself to the desktop: its window icon and the name of its menu entry.

#include <QIcon>
#include <QString>

namespace kestrane {

// Name of the installed desktop entry without ".desktop"; on Wayland the compositor matches
// windows to the menu entry (and its icon) by it.
inline const QString DESKTOP_FILE_NAME = QStringLiteral("fr.tarvelis_creations.kestrane");

// Kestrane's icon in the sizes built into the program (48, 128 and 256 pixels). Its pictures
// are decoded on a worker thread from the moment it is made, and become pixmaps when a window
// first asks for them: decoding them is time the window thread need not wait for.
QIcon application_icon();

} // namespace kestrane
