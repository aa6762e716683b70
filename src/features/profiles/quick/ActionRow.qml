import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A row with an icon, a text and an optional line below it.
FocusableItem {
    id: row
    property string iconName
    property string text
    property string subtitle

    implicitWidth: 0
    implicitHeight: 0
    height: 56
    Icon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        color: AppTheme.onSurfaceVariant
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Label {
            width: parent.width
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurface
            font.pixelSize: 16
        }
        Label {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
    }
}
