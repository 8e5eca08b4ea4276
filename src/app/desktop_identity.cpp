#include "app/desktop_identity.h"

namespace kestrane {

QIcon application_icon()
{
    QIcon icon;
    for (const int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kestrane-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace kestrane
