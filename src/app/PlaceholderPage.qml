import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Stands for a screen that is not built yet.
Item {
    id: page
    property string title
    property bool navigationScope: true

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "construction"
            size: 48
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "title"
            width: parent.width
            text: page.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurface
            font.pixelSize: 24
        }
    }
}
