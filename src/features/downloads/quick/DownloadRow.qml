import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One download on the downloads page: the artwork with the transfer's bar, the title, subtitle
// and status, then the button for its state and the delete button. The row itself plays a
// finished download.
Item {
    id: row
    // The page's DownloadsScreenState and this row's place and roles in it.
    property var screen
    property int rowIndex
    property string title
    property string subtitle
    property string artwork
    property string entryState
    property string status
    property var fraction
    property bool failed
    property string actionIcon
    property string actionTooltip

    implicitHeight: 66 + 16

    function focusRow() { body.forceActiveFocus(Qt.OtherFocusReason) }

    FocusableItem {
        id: body
        objectName: "downloadRow_" + row.rowIndex
        anchors.left: parent.left
        anchors.right: actions.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 66 + 8
        borderRadius: 10
        Accessible.role: Accessible.Button
        Accessible.name: row.title
        // Only a finished download plays; other rows do nothing on a tap.
        onTapped: row.screen.play(row.rowIndex)

        Item {
            id: picture
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 116
            height: 66
            Artwork {
                anchors.fill: parent
                url: row.artwork
                title: row.title
                placeholderIcon: "movie"
                borderRadius: 8
            }
            Rectangle {
                objectName: "transferBar"
                visible: row.entryState === "queued" || row.entryState === "downloading"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                color: Qt.rgba(0, 0, 0, 0.45)
                ProgressBar {
                    anchors.fill: parent
                    visible: row.entryState === "downloading"
                    indeterminate: row.fraction === undefined || row.fraction === null
                    value: indeterminate ? 0 : row.fraction
                    background: Item {}
                }
            }
        }
        Column {
            anchors.left: picture.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "downloadTitle"
                width: parent.width
                text: row.title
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
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: AppTheme.onSurface
            }
            Label {
                objectName: "downloadStatus"
                width: parent.width
                text: row.status
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pixelSize: 13
                color: row.failed ? AppTheme.error : AppTheme.onSurfaceVariant
            }
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        IconButton {
            objectName: "downloadAction_" + row.rowIndex
            tooltip: row.actionTooltip
            contentItem: Icon { name: row.actionIcon; size: 22; color: AppTheme.onSurface }
            onClicked: row.screen.act(row.rowIndex)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        IconButton {
            objectName: "downloadDelete_" + row.rowIndex
            tooltip: AppText.t("downloads.delete")
            contentItem: Icon { name: "delete"; size: 22; color: AppTheme.onSurfaceVariant }
            onClicked: confirm.open()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    ConfirmDeleteDownload {
        id: confirm
        entryTitle: row.title
        onConfirmed: row.screen.remove(row.rowIndex)
    }
}
