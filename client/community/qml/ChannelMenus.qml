import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The menus of the channel tree: a channel's, a category's (each with the entries the reader's
// rights allow), and the one that creates at a gap or below the rows. Each opens at the pointer,
// kept inside the window; what they choose is asked of the sidebar.
Item {
    id: menus
    // The row or gap a menu was opened for.
    property var menuEntry: ({})
    property var menuRights: ({})
    property var insertTarget: ({})
    signal settingsRequested(string kind, string id)
    // The permissions dialog of channels and categories lives with the roles.
    signal permissionsRequested(string kind, string id)
    signal deleteRequested(string kind, string id)
    // `target` {categoryId, index}; the end of the top level when empty.
    signal createRequested(string kind, var target)

    function openMenu(menu, point, rightMargin, bottomMargin) {
        closeAll()
        const window = menus.Window.window
        const bounds = menus.parent
        const place = ChannelActions.placeMenu(point.x, point.y, window ? window.width : bounds.width,
                                               window ? window.height : bounds.height, rightMargin, bottomMargin)
        menu.x = place.x
        menu.y = place.y
        menu.open()
        // Entries shown or hidden by the rights just read: the list lays them out again now, or
        // a click could land on the entry that used to be there.
        menu.contentItem.forceLayout()
    }
    function closeAll() {
        for (const menu of [channelMenu, categoryMenu, insertMenu])
            menu.close()
    }
    // `entry` the row: kind, id, name.
    function openRowMenu(entry, point) {
        const category = entry.kind === "category"
        const rights = category ? ChannelActions.categoryMenu(entry.id) : ChannelActions.channelMenu(entry.id)
        if (!rights.opens)
            return
        menuEntry = { kind: entry.kind, id: entry.id, name: entry.name }
        menuRights = rights
        openMenu(category ? categoryMenu : channelMenu, point, 196, 96)
    }
    function openInsertMenu(target, point) {
        if (!ChannelActions.permissions.canCreate)
            return
        insertTarget = target || {}
        openMenu(insertMenu, point, 220, 72)
    }

    ContextMenu {
        id: channelMenu
        objectName: "channelMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "channelMenuSettings"
            text: I18n.t("common.settings")
            enabled: menus.menuRights.canEdit === true
            onTriggered: menus.settingsRequested(menus.menuEntry.kind, menus.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "channelMenuPermissions"
            text: I18n.t("common.permissions")
            enabled: menus.menuRights.canEdit === true
            onTriggered: menus.permissionsRequested(menus.menuEntry.kind, menus.menuEntry.id)
        }
        MenuSeparator { contentItem: Rectangle { implicitHeight: 1; color: Theme.border } }
        ContextMenu {
            id: levelMenu
            objectName: "channelMenuNotifications"
            title: I18n.t("channelSidebar.notifications.label")
            Instantiator {
                model: ChannelActions.notificationLevelEntries()
                delegate: ContextMenuItem {
                    required property var modelData
                    objectName: "notificationLevel_" + modelData.level
                    text: I18n.t(modelData.labelKey)
                    onTriggered: ChannelActions.changeNotificationLevel(menus.menuEntry.id, modelData.level)
                }
                onObjectAdded: (index, object) => levelMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => levelMenu.removeItem(object)
            }
        }
        ContextMenu {
            id: muteMenu
            objectName: "channelMenuMute"
            title: I18n.t("channelSidebar.muteSubmenu.label")
            Instantiator {
                model: ChannelActions.muteEntries()
                delegate: ContextMenuItem {
                    required property var modelData
                    objectName: "mute_" + modelData.key
                    text: I18n.t(modelData.labelKey)
                    onTriggered: ChannelActions.muteChannel(menus.menuEntry.id, modelData.key)
                }
                onObjectAdded: (index, object) => muteMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => muteMenu.removeItem(object)
            }
        }
        MenuSeparator {
            visible: menus.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            contentItem: Rectangle { implicitHeight: 1; color: Theme.border }
        }
        ContextMenuItem {
            objectName: "channelMenuDelete"
            danger: true
            text: I18n.t("common.delete")
            visible: menus.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            onTriggered: menus.deleteRequested(menus.menuEntry.kind, menus.menuEntry.id)
        }
    }

    ContextMenu {
        id: categoryMenu
        objectName: "categoryMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "categoryMenuCreateChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            visible: menus.menuRights.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: menus.createRequested("channel", { categoryId: menus.menuEntry.id, index: 2147483647 })
        }
        ContextMenuItem {
            objectName: "categoryMenuSettings"
            text: I18n.t("common.settings")
            enabled: menus.menuRights.canEdit === true
            onTriggered: menus.settingsRequested("category", menus.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "categoryMenuPermissions"
            text: I18n.t("common.permissions")
            enabled: menus.menuRights.canEdit === true
            onTriggered: menus.permissionsRequested("category", menus.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "categoryMenuDelete"
            danger: true
            text: I18n.t("common.delete")
            visible: menus.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            onTriggered: menus.deleteRequested("category", menus.menuEntry.id)
        }
    }

    ContextMenu {
        id: insertMenu
        objectName: "insertMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "insertMenuChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            onTriggered: menus.createRequested("channel", menus.insertTarget)
        }
        ContextMenuItem {
            objectName: "insertMenuCategory"
            text: I18n.t("channelSidebar.serverMenu.createCategory")
            // Categories sit only at the top level.
            visible: !menus.insertTarget.categoryId
            height: visible ? implicitHeight : 0
            onTriggered: menus.createRequested("category", menus.insertTarget)
        }
    }
}
