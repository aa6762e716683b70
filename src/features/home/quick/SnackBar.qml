import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A short message at the foot of the page, gone by itself after a few seconds.
Rectangle {
    id: bar
    objectName: "snackBar"
    property string text

    function show(message) {
        bar.text = message
        bar.visible = true
        hide.restart()
    }

    visible: false
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 16
    width: Math.min(parent.width - 32, label.implicitWidth + 32)
    height: label.implicitHeight + 24
    radius: 8
    color: AppTheme.inverseSurface
    z: 100

    Label {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.margins: 12
        text: bar.text
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.inverseOnSurface
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
    }
    Timer {
        id: hide
        interval: 4000
        onTriggered: bar.visible = false
    }
}
