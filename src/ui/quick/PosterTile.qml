import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// The poster card of the film and series grids: the picture (2 : 3) with the rating chip, the
// favourite heart and the resume bar, and the title below it. The arrow towards the heart's side
// reaches the heart from the tile; from the heart every arrow goes on as from the tile (to the
// next tile that way, or back to this one the other way).
// A grid makes a row of these in a frame, so each part is placed by anchors rather than by
// positioners, and nothing is made that a tile does not show.
FocusableItem {
    id: root
    property string title
    property string url
    // Undefined, or a number; the chip stands above 0.
    property var rating
    // Undefined, or the resume fraction; the bar stands above 0.
    property var progress
    property bool favourite: false
    // Whether the heart follows the pointer (its highlight and tooltip); a view turns it off
    // while it scrolls.
    property bool pointerHover: true
    signal favouriteToggled()

    borderRadius: 12
    scrollAlignment: 0.5
    implicitWidth: 160
    implicitHeight: pictureArea.height + 8 + titleLabel.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: title

    function _heartStep(event, towards) {
        if (towards && root.activeFocus)
            heart.forceActiveFocus(Qt.TabFocusReason)
        else if (!towards && heart.activeFocus)
            root.forceActiveFocus(Qt.TabFocusReason)
        else
            event.accepted = false
    }
    Keys.onLeftPressed: function(event) { root._heartStep(event, AppText.rightToLeft) }
    Keys.onRightPressed: function(event) { root._heartStep(event, !AppText.rightToLeft) }

    component Chip: Rectangle {
        property string text
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.65)
        implicitWidth: star.width + 3 + chipText.implicitWidth + 10
        implicitHeight: chipText.implicitHeight + 4
        Icon {
            id: star
            anchors.left: parent.left
            anchors.leftMargin: 5
            y: 2
            name: "star"
            size: 13
            color: "#FFC107"
            height: chipText.height
        }
        Label {
            id: chipText
            anchors.left: star.right
            anchors.leftMargin: 3
            y: 2
            text: parent.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }

    Item {
        id: pictureArea
        width: root.width
        height: width * 3 / 2

        Artwork {
            anchors.fill: parent
            url: root.url
            title: root.title
            placeholderIcon: "movie"
            fit: Image.PreserveAspectCrop
        }
        Chip {
            objectName: "ratingChip"
            visible: ArtworkRules.showsRating(root.rating)
            text: visible ? ArtworkRules.ratingText(root.rating) : ""
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 6
        }
        IconButton {
            id: heart
            objectName: "favouriteButton"
            anchors.top: parent.top
            anchors.right: parent.right
            width: 36
            height: 36
            // Reached by the arrows from the tile, never by Tab or a click.
            focusPolicy: Qt.NoFocus
            hoverEnabled: root.pointerHover
            contentItem: Icon {
                name: root.favourite ? "favorite" : "favorite_border"
                size: 18
                color: root.favourite ? "#E53935" : Qt.rgba(1, 1, 1, 0.7)
                // An edge that stands out from any picture: light round the red heart, dark
                // round the white one.
                style: Text.Outline
                styleColor: root.favourite ? "white" : Qt.rgba(0, 0, 0, 0.5)
            }
            tooltip: root.favourite ? AppText.t("common.removeFromFavourites") : AppText.t("common.addToFavourites")
            onClicked: root.favouriteToggled()
        }
        Rectangle {
            objectName: "resumeBar"
            visible: ArtworkRules.showsProgress(root.progress)
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            color: Qt.rgba(0, 0, 0, 0.45)
            Rectangle {
                objectName: "resumeFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: parent.width * ArtworkRules.progressFill(root.progress)
                color: AppTheme.primary
            }
        }
    }
    Label {
        id: titleLabel
        objectName: "title"
        y: pictureArea.height + 8
        width: root.width
        text: root.title
        horizontalAlignment: Text.AlignLeft
        // Clear of the focus outline drawn on the card's edge.
        leftPadding: 4
        rightPadding: 4
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        lineHeight: 1.25
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppTheme.onSurface
    }
}
