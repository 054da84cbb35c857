#pragma once

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace nivola::client {

// Whether the workspace shows its member column. Without a choice it follows the page's width
// (only wide pages have room for it); once the user shows or hides it with the channel
// header's toggle, that choice holds at every width.
class MemberColumn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal pageWidth READ pageWidth WRITE setPageWidth NOTIFY shownChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    // The narrowest page that shows the column without a choice.
    static constexpr qreal kWidePage = 1100;

    using QObject::QObject;

    [[nodiscard]] qreal pageWidth() const { return m_pageWidth; }
    void setPageWidth(qreal width);
    [[nodiscard]] bool shown() const { return m_choice.value_or(m_pageWidth >= kWidePage); }

    Q_INVOKABLE void toggle();

signals:
    void shownChanged();

private:
    qreal m_pageWidth = 0;
    std::optional<bool> m_choice;
};

} // namespace nivola::client
