/*
 * Swaps the open pop-out's descriptor and signals only when it differs; closing takes the same
 * path with an empty map.
 */
#include "MemberPopoutStore.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

MemberPopoutStore* MemberPopoutStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<MemberPopoutStore>(engine);
}

void MemberPopoutStore::openPopout(const QVariantMap& descriptor)
{
    if (descriptor == m_popout)
        return;
    m_popout = descriptor;
    emit popoutChanged();
}

} // namespace nivola::client
