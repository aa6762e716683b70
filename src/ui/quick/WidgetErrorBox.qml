import QtQuick
import QtQuick.Controls

// Stands where a part of the screen could not be built. It uses no theme and no lookup, so it can
// stand anywhere, even above the application frame.
Rectangle {
    id: root
    property string message: "This part of the screen could not be shown."

    color: "#1f1f1f"
    implicitWidth: 320
    implicitHeight: 96

    Label {
        objectName: "message"
        anchors.fill: parent
        anchors.margins: 12
        text: root.message
        textFormat: Text.PlainText
        color: "#e6e6e6"
        font.pixelSize: 14
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
