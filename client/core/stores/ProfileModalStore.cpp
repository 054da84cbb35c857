#include "ProfileModalStore.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

ProfileModalStore* ProfileModalStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<ProfileModalStore>(engine);
}

void ProfileModalStore::openProfile(const QVariantMap& user)
{
    if (user == m_profile)
        return;
    m_profile = user;
    emit profileChanged();
}

} // namespace nivola::client
