import QtQuick

// Shown until the app's own root arrives.
Rectangle {
    color: "#101014"
    Text {
        anchors.centerIn: parent
        text: "Orvelle Tavrin"
        color: "#f0f0f0"
        font.pixelSize: 28
    }
}
