import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Downloads

// One episode of the season shown: the thumbnail with its progress bar, the label and title
// with the plot below, then the download control and a play mark. The tile plays the episode.
// Given the focus (as a list's current item), it hands it to its body.
FocusScope {
    id: tile
    property string label
    property string title
    property string plot
    property string image
    // Null, or the fraction watched.
    property var progress
    // A DownloadControlState, or null when the episode gets none.
    property var download
    signal tapped()

    implicitHeight: 96

    function focusTile() { body.forceActiveFocus(Qt.OtherFocusReason) }

    FocusableItem {
        id: body
        objectName: "episodeBody"
        focus: true
        // Its size comes from its anchors.
        implicitWidth: 0
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: 88
        borderRadius: 10
        Accessible.role: Accessible.Button
        Accessible.name: tile.label + " " + tile.title
        onTapped: tile.tapped()

        Item {
            id: thumb
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 142
            height: 80
            Artwork {
                anchors.fill: parent
                url: tile.image
                title: tile.label
                placeholderIcon: "play_circle"
                borderRadius: 8
            }
            Rectangle {
                objectName: "episodeProgress"
                visible: tile.progress !== null && tile.progress !== undefined
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                color: Qt.rgba(0, 0, 0, 0.45)
                Rectangle {
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * (parent.visible ? tile.progress : 0)
                    color: AppTheme.primary
                }
            }
        }
        Column {
            anchors.left: thumb.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Label {
                objectName: "episodeTitle"
                width: parent.width
                text: tile.label + "  ·  " + tile.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.onSurface
            }
            Label {
                width: parent.width
                visible: tile.plot.length > 0
                text: tile.plot
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pixelSize: 13
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        DownloadIconButton {
            anchors.verticalCenter: parent.verticalCenter
            control: tile.download
        }
        // A mark only: the tile is what plays.
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            name: "play_arrow"
            size: 24
            color: AppTheme.onSurfaceVariant
            MouseArea {
                anchors.fill: parent
                onClicked: tile.tapped()
            }
        }
    }
}
