import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui

// A menu button of the top bar. The entries (maps made by the controls' state: kind "heading",
// "entry", "divider" or "load", a message key with its arguments or a text, checked) are asked
// for each time the menu opens.
PlayerButton {
    id: button
    // Returns the entries; called when the menu opens.
    property var makeEntries: function() { return [] }
    property var entries: []
    readonly property alias menu: menu
    // The room the menu leaves free at the foot of the window (the bottom bar's times stay in sight).
    property real roomBelow: 8
    signal chosen(var entry)

    onClicked: {
        entries = makeEntries()
        menu.open()
    }

    // Its own tooltip would cover the open menu.
    tooltipAllowed: !menu.visible

    Menu {
        id: menu
        font.family: AppTheme.fontFamily
        // A popup does not take the page's colours by itself: the theme's surface, and its text
        // colour on it, in both themes.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.background: AppTheme.surfaceContainerHigh
        Material.foreground: AppTheme.onSurface
        background: Rectangle {
            objectName: "menuBackground"
            implicitWidth: 200
            implicitHeight: 40
            radius: 4
            color: AppTheme.surfaceContainerHigh
            border.width: 1
            border.color: AppTheme.outlineVariant
        }
        objectName: button.objectName + "Menu"
        y: button.height
        x: button.width - width
        // Kept inside the window; a long menu scrolls.
        margins: 8
        bottomMargin: button.roomBelow
        // As wide as its widest entry (the toolkit keeps a menu at its fixed width, which cut
        // longer translations), within the window.
        onAboutToShow: {
            // Below its button, never over the top bar: a menu too long for the room scrolls.
            menu.topMargin = button.mapToItem(null, 0, button.height).y
            let widest = 0
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            menu.width = Math.min(Math.max(implicitWidth, widest + leftPadding + rightPadding),
                                  button.Window.width - 2 * margins)
        }
        // A menu taller than its room scrolls by the wheel as well as by the keys. (The style's
        // list scrolls only once the menu outgrows the whole window, not the room it is given.)
        contentItem: ListView {
            objectName: button.objectName + "MenuList"
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: contentHeight > height + 0.5
            clip: true
            currentIndex: menu.currentIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        Instantiator {
            model: button.entries
            delegate: MenuItem {
                id: entryItem
                required property var modelData
                readonly property string kind: modelData.kind
                objectName: kind === "entry" || kind === "load" ? "menuEntry" : "menuLine"
                enabled: kind === "entry" || kind === "load"
                // Dense rows: the picture menu of a film (three groups, fourteen entries) fits a
                // 720-line window whole.
                height: kind === "divider" ? 9 : kind === "heading" ? 24 : 32
                text: kind === "divider" ? ""
                    : modelData.key ? AppText.t(modelData.key, modelData.args) : (modelData.text || "")
                Accessible.checked: !!modelData.checked
                // A popup stands outside the page's mirrored tree.
                LayoutMirroring.enabled: AppText.rightToLeft
                LayoutMirroring.childrenInherit: true
                contentItem: Item {
                    implicitHeight: entryItem.kind === "divider" ? 1 : label.implicitHeight
                    implicitWidth: label.implicitWidth + 64
                    Rectangle {
                        visible: entryItem.kind === "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: AppTheme.outlineVariant
                    }
                    Icon {
                        visible: entryItem.kind === "load"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        name: "folder_open"
                        size: 20
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        id: label
                        objectName: "menuLabel"
                        visible: entryItem.kind !== "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: entryItem.kind === "load" ? 32 : 0
                        anchors.right: check.left
                        text: entryItem.text
                        textFormat: Text.PlainText
                        // The reading start of the interface, also for entries that begin with
                        // a digit or a Latin letter ("0.5x", "ENG") in a right-to-left language.
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: 15
                        font.weight: entryItem.kind === "heading" ? Font.DemiBold : Font.Normal
                        color: entryItem.kind === "heading" ? AppTheme.onSurfaceVariant : AppTheme.onSurface
                        elide: Text.ElideRight
                    }
                    Icon {
                        id: check
                        objectName: "checkMark"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        name: "check"
                        size: 20
                        color: AppTheme.onSurface
                        visible: !!entryItem.modelData.checked
                        width: 24
                    }
                }
                onTriggered: button.chosen(modelData)
            }
            onObjectAdded: function(index, object) { menu.insertItem(index, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
        }
    }
}
