import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One viewer in a list: badge, label, "restricted" below for a restricted viewer, the check on
// the active one; items put inside stand at the end (the viewers page's edit button).
Rectangle {
    id: row
    property string letter
    property color colour
    property string label
    property bool restricted
    property bool active
    property bool adds: false
    default property alias trailing: ends.data
    readonly property alias tap: tapArea
    signal tapped()

    height: 64
    radius: 12
    color: "transparent"

    FocusableItem {
        id: tapArea
        implicitWidth: 0
        implicitHeight: 0
        anchors.left: parent.left
        anchors.right: ends.left
        anchors.rightMargin: 4
        height: parent.height
        onTapped: row.tapped()

        ViewerBadge {
            id: badge
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            radiusSize: 18
            letter: row.letter
            color: row.adds ? AppTheme.surfaceContainerHighest : row.colour
            adds: row.adds
        }
        Column {
            anchors.left: badge.right
            anchors.leftMargin: 16
            anchors.right: check.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Label {
                width: parent.width
                text: row.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurface
                font.pixelSize: 16
            }
            Label {
                width: parent.width
                visible: row.restricted
                text: AppText.t("viewers.restricted")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Icon {
            id: check
            objectName: "activeCheck"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: row.active
            name: "check"
            color: AppTheme.primaryText
        }
    }
    Row {
        id: ends
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
    }
}
