#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace nivola::host {

// The platform's "save as" question.
class SaveDialog
{
public:
    struct Outcome
    {
        enum class Kind { Chosen, Cancelled, Unavailable };
        Kind kind = Kind::Unavailable;
        QByteArray path; // raw file-system bytes, which need not be valid UTF-8
    };

    virtual ~SaveDialog() = default;
    // Proposes `suggestedName` and nothing else (no title, filters or start folder).
    [[nodiscard]] virtual QCoro::Task<Outcome> askSavePath(QString suggestedName) = 0;
};

// The desktop portal's file chooser over D-Bus, then zenity, then kdialog. Nothing here blocks
// the GUI thread: the portal is asked asynchronously and the tools run as child processes.
class DesktopSaveDialog final : public SaveDialog
{
public:
    [[nodiscard]] QCoro::Task<Outcome> askSavePath(QString suggestedName) override;

private:
    // Empty optional when the portal is not there, so the next way is tried.
    [[nodiscard]] static QCoro::Task<std::optional<Outcome>> askPortal(QString suggestedName);
    [[nodiscard]] static QCoro::Task<std::optional<Outcome>> askTool(QString program, QStringList arguments);
};

} // namespace nivola::host
