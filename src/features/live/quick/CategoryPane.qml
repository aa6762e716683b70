import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The categories beside the items (a vertical list) or above them (a row of chips). The model is
// the screen's CategoryPaneModel; a choice goes back to it. No categories: nothing at all.
Item {
    id: root
    // A CategoryPaneModel.
    property var model: null
    property bool horizontal: false
    readonly property bool paneEnabled: model !== null && model.enabled

    visible: model !== null && model.count > 0
    enabled: paneEnabled
    opacity: paneEnabled ? 1 : 0.4
    Behavior on opacity { NumberAnimation { duration: 150 } }

    ListView {
        id: list
        objectName: "categoryList"
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: root.horizontal ? 0 : 8
        anchors.rightMargin: root.horizontal ? 0 : 8
        leftMargin: root.horizontal ? 12 : 0
        rightMargin: root.horizontal ? 12 : 0
        orientation: root.horizontal ? ListView.Horizontal : ListView.Vertical
        spacing: root.horizontal ? 8 : 2
        clip: true
        model: root.model
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        currentIndex: 0

        delegate: FocusableItem {
            id: entry
            required property int index
            required property string categoryId
            required property string name
            required property string icon
            required property bool selected

            objectName: "category_" + categoryId
            borderRadius: root.horizontal ? 8 : 12
            width: root.horizontal ? Math.min(implicitChipWidth, 240) : ListView.view.width
            height: root.horizontal ? ListView.view.height : 44
            readonly property real implicitChipWidth: label.implicitWidth + (glyph.visible ? glyph.width + 8 : 0) + 28
            Accessible.role: Accessible.Button
            Accessible.name: name
            onTapped: {
                ListView.view.currentIndex = index
                root.model.choose(categoryId)
            }

            Rectangle {
                anchors.fill: parent
                radius: entry.borderRadius
                color: entry.selected ? AppTheme.secondaryContainer : "transparent"
                border.width: root.horizontal && !entry.selected ? 1 : 0
                border.color: AppTheme.outlineVariant
            }
            Row {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8
                Icon {
                    id: glyph
                    visible: entry.icon.length > 0
                    name: entry.icon
                    size: 20
                    height: parent.height
                    color: entry.selected ? AppTheme.onSecondaryContainer : AppTheme.onSurfaceVariant
                }
                Label {
                    id: label
                    width: parent.width - (glyph.visible ? glyph.width + parent.spacing : 0)
                    height: parent.height
                    text: entry.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 14
                    font.weight: entry.selected ? Font.DemiBold : Font.Normal
                    color: entry.selected ? AppTheme.onSecondaryContainer : AppTheme.onSurface
                }
            }
        }
    }
}
