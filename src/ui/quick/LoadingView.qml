import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// Waiting: a progress circle, turning without end unless a progress is given, and a caption.
Item {
    id: root
    property string message
    // From 0 to 1; undefined turns without end.
    property var progress
    readonly property bool determinate: progress !== undefined && progress !== null

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 16

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            BusyIndicator {
                objectName: "spinner"
                anchors.fill: parent
                running: !root.determinate
                visible: running
            }
            ProgressBar {
                objectName: "progress"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                visible: root.determinate
                value: root.determinate ? Math.max(0, Math.min(1, root.progress)) : 0
            }
        }
        Label {
            objectName: "caption"
            width: parent.width
            visible: root.message.length > 0
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 16
        }
    }
}
