/*
 * Turns failed database reads into message boxes: a damage code is recorded first, so the damage
 * box takes the place of the ordinary warning, and other failures are told apart by their full
 * text.
 */
#include "widgets/db_notice.h"

#include "core/constants.h"
#include "storage/db/db_health.h"
#include "widgets/prompter.h"

#include <QSet>

namespace kestrane {

bool notify_database_damage(QWidget *parent)
{
    if (!database_damaged())
        return false;
    if (claim_damage_notice())
        show_error(parent, damaged_database_title(), damaged_database_message());
    return true;
}

void report_database_read_failure(QWidget *parent, const QString &what, const DbError &error)
{
    if (is_damage_code(error.code()))
        mark_database_damaged(error.text());
    if (notify_database_damage(parent))
        return;
    QString text = what;
    const QString cause = database_failure_cause(error);
    if (!cause.isEmpty())
        text += QStringLiteral("\n\n") + cause;
    text += QStringLiteral("\n\n") + error.text();
    static QSet<QString> shown;
    if (shown.contains(text))
        return;
    // Recorded before the box opens, since its event loop could bring the same failure back here.
    shown.insert(text);
    show_warning(parent, APP_NAME, text);
}

} // namespace kestrane
