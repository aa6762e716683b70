import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One channel of the live list, 72 high: number, logo, name with the catch-up mark, the line of
// the programme on air, the heart and the guide button. Enter or a click plays; a long press or
// the guide button opens the guide. The arrow towards the end of the row reaches the heart, then
// the guide button; the other way leads back to the row.
FocusableItem {
    id: row
    property string number
    property string name
    property string logo
    property bool archive: false
    property bool favourite: false
    property bool hasNow: false
    property string nowTitle
    property real nowProgress: 0
    signal favouriteToggled()
    signal guideRequested()

    height: 72
    borderRadius: 12
    scrollAlignment: 0.4
    longPressEnabled: true
    onLongPressed: guideRequested()
    Accessible.role: Accessible.Button
    Accessible.name: name

    function _step(event, forward) {
        const order = [row, heart, guide]
        const at = heart.activeFocus ? 1 : guide.activeFocus ? 2 : row.activeFocus ? 0 : -1
        const next = at + (forward ? 1 : -1)
        if (at < 0 || next < 0 || next >= order.length) {
            event.accepted = false
            return
        }
        order[next].forceActiveFocus(Qt.TabFocusReason)
        event.accepted = true
    }
    Keys.onLeftPressed: function(event) { row._step(event, AppText.rightToLeft) }
    Keys.onRightPressed: function(event) { row._step(event, !AppText.rightToLeft) }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 4
        spacing: 12

        TabularLabel {
            objectName: "channelNumber"
            width: 40
            height: parent.height
            text: row.number
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 14
            color: AppTheme.onSurfaceVariant
        }
        Artwork {
            objectName: "channelLogo"
            anchors.verticalCenter: parent.verticalCenter
            width: 52
            height: 52
            url: row.logo
            title: row.name
            placeholderIcon: "tv"
            fit: Image.PreserveAspectFit
            borderRadius: 8
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40 - 52 - heart.width - guide.width - 4 * parent.spacing
            spacing: 4
            Row {
                width: parent.width
                spacing: 6
                Label {
                    id: nameText
                    objectName: "channelName"
                    width: Math.min(implicitWidth, parent.width - (mark.visible ? mark.width + parent.spacing : 0))
                    text: row.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Icon {
                    id: mark
                    objectName: "archiveMark"
                    visible: row.archive
                    name: "history"
                    size: 16
                    height: nameText.height
                    color: AppTheme.onSurfaceVariant
                }
            }
            // The programme on air.
            Row {
                objectName: "nowLine"
                width: parent.width
                spacing: 8
                Label {
                    visible: !row.hasNow
                    width: parent.width
                    text: AppText.t("live.noGuideData")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    // Secondary text in its own colour: a faded one fell below a readable contrast.
                    color: AppTheme.onSurfaceVariant
                }
                ProgressBar {
                    objectName: "nowProgress"
                    visible: row.hasNow
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    value: row.nowProgress
                }
                Label {
                    objectName: "nowTitle"
                    visible: row.hasNow
                    width: parent.width - 48
                    text: row.nowTitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
        IconButton {
            id: heart
            objectName: "favouriteButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            tooltip: row.favourite ? AppText.t("common.removeFromFavourites") : AppText.t("common.addToFavourites")
            contentItem: Icon {
                name: row.favourite ? "favorite" : "favorite_border"
                size: 20
                color: row.favourite ? "#E53935" : AppTheme.onSurfaceVariant
            }
            onClicked: row.favouriteToggled()
        }
        IconButton {
            id: guide
            objectName: "guideButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            tooltip: AppText.t("live.guide")
            contentItem: Icon { name: "list"; size: 20; color: AppTheme.onSurfaceVariant }
            onClicked: row.guideRequested()
        }
    }
}
