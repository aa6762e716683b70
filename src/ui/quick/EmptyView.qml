import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// Nothing to show: an icon, the message and, when given, a filled button.
Item {
    id: root
    property string message
    property string icon: "inbox"
    // The button's label; the button stands only with one.
    property string actionLabel
    signal action()

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 12

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: 48
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "message"
            width: parent.width
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 16
        }
        Button {
            objectName: "action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.actionLabel.length > 0
            text: root.actionLabel
            highlighted: true
            onClicked: root.action()
        }
    }
}
