import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One remembered item: its picture (a channel's logo whole, a poster filling), a thin progress
// bar when it has one, and its title.
FocusableItem {
    id: card
    property string title
    property string poster
    property string kind
    property var progress
    property bool wide: false

    borderRadius: 12
    scrollAlignment: 0.5
    Accessible.role: Accessible.Button
    Accessible.name: title

    Column {
        width: card.width
        spacing: 6
        Item {
            width: parent.width
            height: card.wide ? width / 1.6 : width * 3 / 2
            Artwork {
                anchors.fill: parent
                url: card.poster
                title: card.title
                placeholderIcon: card.kind === "live" ? "live_tv" : "movie"
                fit: card.kind === "live" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            }
            Rectangle {
                objectName: "progressBar"
                visible: ArtworkRules.showsProgress(card.progress)
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                color: Qt.rgba(0, 0, 0, 0.45)
                Rectangle {
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * ArtworkRules.progressFill(card.progress)
                    color: AppTheme.primary
                }
            }
        }
        Label {
            width: parent.width
            text: card.title
            horizontalAlignment: Text.AlignLeft
            // Clear of the focus outline drawn on the card's edge.
            leftPadding: 4
            rightPadding: 4
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            lineHeight: 1.25
            font.pixelSize: 12
            font.weight: Font.Medium
            color: AppTheme.onSurface
        }
    }
}
