import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A tinted box with an icon and a text: the M3U note, the failure and the account line.
Rectangle {
    id: root
    property string iconName
    property color tint: AppTheme.primary
    property string text

    width: parent ? parent.width : 320
    height: row.height + 24
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        Icon {
            id: icon
            name: root.iconName
            size: 20
            color: root.tint
        }
        Label {
            objectName: "text"
            width: parent.width - icon.width - parent.spacing
            text: root.text
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onSurface
            font.pixelSize: 14
        }
    }
}
