#pragma once
// How Kestrane presents itself to the desktop: its window icon and the name of its menu entry.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace kestrane {

// Name of the installed desktop entry without ".desktop"; on Wayland the compositor matches
// windows to the menu entry (and its icon) by it.
inline const QString DESKTOP_FILE_NAME = QStringLiteral("fr.tarvelis_creations.kestrane");

// Kestrane's icon in the sizes built into the program (48, 128 and 256 pixels), as pictures:
// they may be read on any thread.
QList<QImage> application_icon_images();

// The icon made of those pictures (on the window thread).
QIcon application_icon(const QList<QImage> &images);

} // namespace kestrane
