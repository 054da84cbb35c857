#pragma once

#include <QObject>

class QQuickWindow;

namespace nivola::client {

// Enter presses the focused button, as Space does: Qt Quick's buttons answer only Space, and a
// keyboard user expects either key to work on every button of the window.
class ButtonKeys : public QObject
{
    Q_OBJECT
public:
    explicit ButtonKeys(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow* m_window;
};

} // namespace nivola::client
