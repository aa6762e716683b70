import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Texts on pictures for the rendering check itself: chips as the poster tiles draw them (a star
// three pixels before a white text, on black at 65 %) over light pictures (0.png to 3.png under
// `pictures`), set a fraction of a pixel apart, and, when `unreadable` names one, a chip whose
// text cannot be read: "paleText" (a pale text on a pale chip) or "thinChip" (a white text on a
// dark chip too thin to darken the picture).
Item {
    id: page
    objectName: "textsOnPictures"
    property bool navigationScope: true
    property string pictures
    property string unreadable

    Grid {
        x: 16
        y: 16
        columns: 12
        spacing: 8
        Repeater {
            model: 48
            Item {
                width: 96
                height: 144
                Image {
                    objectName: "picture" + index
                    anchors.fill: parent
                    source: page.pictures + "/" + index % 4 + ".png"
                    fillMode: Image.PreserveAspectCrop
                }
                Rectangle {
                    objectName: "chip" + index
                    x: 6 + Math.floor(index / 16) / 3
                    y: 6 + Math.floor(index / 4) % 4 / 4
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.65)
                    width: star.width + 3 + rating.implicitWidth + 10
                    height: rating.implicitHeight + 4
                    Icon {
                        id: star
                        x: 5
                        y: 2
                        name: "star"
                        size: 13
                        color: "#FFC107"
                        height: rating.height
                    }
                    Label {
                        id: rating
                        objectName: "rating" + index
                        anchors.left: star.right
                        anchors.leftMargin: 3
                        y: 2
                        text: ["8.0", "7.5", "10", "6.4"][Math.floor(index / 4) % 4]
                        color: "white"
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
                Rectangle {
                    visible: page.unreadable !== "" && index === 0
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.margins: 6
                    radius: 6
                    color: page.unreadable === "paleText" ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.2)
                    width: unreadableText.implicitWidth + 10
                    height: unreadableText.implicitHeight + 4
                    Label {
                        id: unreadableText
                        objectName: "unreadableText"
                        x: 5
                        y: 2
                        text: "8.0"
                        color: page.unreadable === "paleText" ? "#d0d0d0" : "white"
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
