#pragma once

#include "client/core/DialogViewModel.h"

#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class Localizer;
class ServerSettingsActions;
class ServerStore;
struct ServerSummary;

// The general tab of the server settings: the banner and avatar with their uploads, the name,
// the vanity code and the summary cards. Every control needs `ManageServerSettings`.
class ServerGeneralViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString serverId READ serverId NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    // The record as stored.
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString iconUrl READ iconUrl NOTIFY changed)
    Q_PROPERTY(QString backgroundUrl READ backgroundUrl NOTIFY changed)
    // Catalogue keys: "Owner"/"Admin", "You"/"Another user", "Customized"/"Default".
    Q_PROPERTY(QString chipKey READ chipKey NOTIFY changed)
    Q_PROPERTY(QString ownershipKey READ ownershipKey NOTIFY changed)
    Q_PROPERTY(QString appearanceKey READ appearanceKey NOTIFY changed)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY changed)
    Q_PROPERTY(QString createdAtText READ createdAtText NOTIFY changed)
    // The form.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString vanityCode READ vanityCode WRITE setVanityCode NOTIFY changed)
    Q_PROPERTY(bool canSaveVanity READ canSaveVanity NOTIFY changed)
    Q_PROPERTY(bool vanitySaving READ vanitySaving NOTIFY changed)
    // "icon" or "background" while that image is uploading or being removed; empty otherwise.
    Q_PROPERTY(QString imageBusy READ imageBusy NOTIFY changed)
    // Where the image picker starts: the user's pictures, else the home folder.
    Q_PROPERTY(QUrl pictureFolder READ pictureFolder CONSTANT)
public:
    static constexpr int kMaxNameLength = 100;
    static constexpr int kMaxVanityLength = 32;

    explicit ServerGeneralViewModel(QObject* parent = nullptr);

    void setServices(ServerSettingsActions* actions, ServerStore* servers, Localizer* localizer);

    // Keeps letters, digits, "-" and "_", lower-cased, at most 32 of them.
    [[nodiscard]] static QString filterVanityCode(const QString& typed);

    [[nodiscard]] QString serverId() const { return m_serverId; }
    [[nodiscard]] bool canEdit() const;
    [[nodiscard]] QString serverName() const;
    [[nodiscard]] QString initials() const;
    [[nodiscard]] QString iconUrl() const;
    [[nodiscard]] QString backgroundUrl() const;
    [[nodiscard]] QString chipKey() const;
    [[nodiscard]] QString ownershipKey() const;
    [[nodiscard]] QString appearanceKey() const;
    [[nodiscard]] QString memberCountText() const;
    [[nodiscard]] QString createdAtText() const;
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] QString vanityCode() const { return m_vanity; }
    void setVanityCode(const QString& typed);
    [[nodiscard]] bool canSaveVanity() const;
    [[nodiscard]] bool vanitySaving() const { return m_vanitySaving; }
    [[nodiscard]] QString imageBusy() const { return m_imageBusy; }
    [[nodiscard]] static QUrl pictureFolder();

    // Shows a server: the form starts from its stored name and vanity code.
    Q_INVOKABLE void load(const QString& serverId);
    Q_INVOKABLE void save() { runSave(); }
    Q_INVOKABLE void saveVanity() { runSaveVanity(); }
    // `image` "icon" or "background"; `file` the picked local file.
    Q_INVOKABLE void uploadImage(const QString& image, const QUrl& file) { runImage(image, file, false); }
    Q_INVOKABLE void removeImage(const QString& image) { runImage(image, {}, true); }

    QCoro::Task<> runSave();
    QCoro::Task<> runSaveVanity();
    QCoro::Task<> runImage(QString image, QUrl file, bool removing);

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    [[nodiscard]] std::optional<ServerSummary> server() const;
    [[nodiscard]] QString userId() const;

    QPointer<ServerSettingsActions> m_actions;
    QPointer<ServerStore> m_servers;
    QPointer<Localizer> m_localizer;
    QString m_serverId;
    QString m_name;
    QString m_vanity;
    bool m_vanitySaving = false;
    QString m_imageBusy;
};

} // namespace nivola::client
