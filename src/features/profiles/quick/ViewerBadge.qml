import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A viewer's round badge: its letter, white and bold, on its palette colour.
Rectangle {
    id: root
    property string letter
    property real radiusSize: 18
    // The add row's badge: an add icon on the muted colour.
    property bool adds: false

    width: radiusSize * 2
    height: radiusSize * 2
    radius: radiusSize
    color: adds ? AppTheme.surfaceContainerHighest : "grey"

    Label {
        // A stand-in for the viewer's picture; the name stands beside it.
        property bool decorative: true
        anchors.centerIn: parent
        visible: !root.adds
        text: root.letter
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.weight: 700
        font.pixelSize: root.radiusSize * 0.9
    }
    Icon {
        anchors.centerIn: parent
        visible: root.adds
        name: "add"
        size: root.radiusSize
        color: AppTheme.onSurface
    }
}
