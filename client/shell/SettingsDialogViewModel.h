#pragma once

#include "client/core/DialogViewModel.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace nivola::client {

class ServerStore;

// The user's settings dialog: its tabs in navigation order and the one shown. The server tab
// exists only while a server is active; when it goes away the dialog falls back to the profile.
class SettingsDialogViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // [{key, labelKey}].
    Q_PROPERTY(QVariantList tabs READ tabList NOTIFY changed)
    Q_PROPERTY(QString currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
public:
    explicit SettingsDialogViewModel(QObject* parent = nullptr);

    void setServices(ServerStore* servers);

    [[nodiscard]] static QStringList tabsFor(bool serverActive);
    [[nodiscard]] QStringList tabKeys() const;
    [[nodiscard]] QVariantList tabList() const;
    [[nodiscard]] QString currentTab() const { return m_currentTab; }
    void setCurrentTab(const QString& tab);

    // `tab` empty opens the default ("audio").
    Q_INVOKABLE void prepare(const QString& tab = {});

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    [[nodiscard]] bool serverActive() const;
    void followActiveServer();

    QPointer<ServerStore> m_servers;
    QString m_currentTab = QStringLiteral("audio");
};

} // namespace nivola::client
