#pragma once

#include "KeyValueStorage.h"

#include <QHash>
#include <QString>

namespace nivola::client {

// Local storage: one JSON object of text values in a file, rewritten atomically on every
// change so a crash or kill mid-write leaves the previous complete file behind.
class FileStorage final : public KeyValueStorage
{
public:
    explicit FileStorage(QString path);

    [[nodiscard]] std::optional<QString> value(const QString& key) const override;
    void setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    [[nodiscard]] const QString& path() const { return m_path; }
    // Where an unreadable file was moved before starting empty; empty when none was.
    [[nodiscard]] const QString& corruptFileBackup() const { return m_corruptBackup; }

private:
    void load();
    void removeInterruptedWrites() const;
    void save() const;

    QString m_path;
    QString m_corruptBackup;
    QHash<QString, QString> m_entries;
};

} // namespace nivola::client
