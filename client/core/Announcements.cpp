/*
 * Sends the notice's show event by hand, and does nothing without a notice or active
 * accessibility.
 */
#include "Announcements.h"

#include <QAccessible>

namespace nivola::client {

void Announcements::shown(QObject* notice)
{
    if (!notice || !QAccessible::isActive())
        return;
    QAccessibleEvent event(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

} // namespace nivola::client
