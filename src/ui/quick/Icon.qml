import QtQuick
import Tavrin.Ui.Core

// An icon of the Material icon font, by its name ("wifi_off"). Outlined, it shows the edge of
// the same shape (the font has the filled shapes only) in the same box.
Text {
    id: icon
    property string name
    property real size: 24
    property bool outlined: false

    text: outlined ? "" : name
    // No letters while outlined: the padding keeps the glyph's width.
    leftPadding: outlined ? size / 2 : 0
    rightPadding: outlined ? size / 2 : 0
    font.family: "Material Icons"
    font.pixelSize: size
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true

    IconOutline {
        objectName: "iconOutline"
        visible: icon.outlined
        anchors.fill: parent
        name: icon.outlined ? icon.name : ""
        size: icon.size
        color: icon.color
    }
}
