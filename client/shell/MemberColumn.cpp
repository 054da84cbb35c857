/*
 * Holds the page width and the user's toggle, and signals when either changes visibility.
 */
#include "MemberColumn.h"

namespace nivola::client {

void MemberColumn::setPageWidth(qreal width)
{
    if (width == m_pageWidth)
        return;
    m_pageWidth = width;
    emit shownChanged();
}

void MemberColumn::toggle()
{
    m_choice = !shown();
    emit shownChanged();
}

} // namespace nivola::client
