#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <functional>

namespace nivola::test {

// One node of the accessibility tree as an assistive technology reads it.
struct AccessibleNode
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;
    QRect rect;
    QObject* object = nullptr;
    int depth = 0;

    // Where the node comes from, for failure messages: the object's name or its type.
    QString origin() const
    {
        if (!object)
            return QStringLiteral("(no object)");
        QString what = object->objectName();
        for (QObject* up = object->parent(); what.isEmpty() && up; up = up->parent()) {
            if (!up->objectName().isEmpty())
                what = QStringLiteral("inside ") + up->objectName();
        }
        return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + what;
    }
};

// Roles a user acts on: each needs a name to be found by a screen reader.
inline bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ScrollBar:
        return true;
    default:
        return false;
    }
}

// Visits the tree below `root` depth first, in the order a screen reader's review reads it.
inline void walkAccessible(QAccessibleInterface* root,
                           const std::function<void(const AccessibleNode&)>& visit, int depth = 0)
{
    if (!root || !root->isValid())
        return;
    AccessibleNode node;
    node.role = root->role();
    node.name = root->text(QAccessible::Name);
    node.description = root->text(QAccessible::Description);
    node.state = root->state();
    node.rect = root->rect();
    node.object = root->object();
    node.depth = depth;
    visit(node);
    for (int i = 0; i < root->childCount(); ++i)
        walkAccessible(root->child(i), visit, depth + 1);
}

inline QList<AccessibleNode> accessibleNodes(QQuickWindow& window)
{
    QList<AccessibleNode> nodes;
    walkAccessible(QAccessible::queryAccessibleInterface(&window),
                   [&nodes](const AccessibleNode& node) { nodes.append(node); });
    return nodes;
}

// A readable dump of the shown part of the tree, for failure messages and for looking.
inline QString describeTree(const QList<AccessibleNode>& nodes)
{
    QString out;
    for (const AccessibleNode& node : nodes) {
        if (node.state.invisible)
            continue;
        out += QString(node.depth * 2, QLatin1Char(' ')) + QString::number(int(node.role), 16) +
               QStringLiteral(" \"") + node.name + QStringLiteral("\" ") + node.origin() + QLatin1Char('\n');
    }
    return out;
}

} // namespace nivola::test
