import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The film page's download control: an outlined button to add, pause, resume or retry, or,
// once done, the done mark with the status and a delete button that asks first. Nothing (and
// no size) without a downloads manager.
Item {
    id: root
    // A DownloadControlState.
    property var control
    readonly property bool shown: !!control && control.available

    visible: shown
    implicitWidth: shown ? (control.state === "done" ? doneRow.implicitWidth : button.implicitWidth) : 0
    implicitHeight: shown ? Math.max(button.implicitHeight, doneRow.implicitHeight) : 0

    Button {
        id: button
        objectName: "downloadButton"
        visible: root.shown && root.control.state !== "done"
        anchors.verticalCenter: parent.verticalCenter
        text: root.shown ? root.control.buttonText : ""
        ToolTip.text: root.shown ? root.control.tooltip : ""
        ToolTip.visible: hovered && ToolTip.text.length > 0
        Accessible.name: text
        onClicked: root.control.press()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Row {
            spacing: 8
            ProgressRing {
                objectName: "downloadRing"
                visible: root.shown && root.control.busy
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                fraction: root.shown ? root.control.fraction : undefined
            }
            Icon {
                visible: !!root.control && root.control.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: root.control ? root.control.icon : ""
                size: 18
                color: label.color
            }
            Label {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font: button.font
                color: AppTheme.onSurface
            }
        }
    }

    Row {
        id: doneRow
        objectName: "downloadDone"
        visible: root.shown && root.control.state === "done"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "download_done"
            size: 20
            color: AppTheme.primaryText
        }
        Label {
            objectName: "downloadStatus"
            anchors.verticalCenter: parent.verticalCenter
            text: root.shown ? root.control.status : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }
        IconButton {
            objectName: "deleteDownload"
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("downloads.delete")
            contentItem: Icon { name: "delete"; size: 20; color: AppTheme.onSurfaceVariant }
            onClicked: confirm.open()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    ConfirmDeleteDownload {
        id: confirm
        entryTitle: root.control ? root.control.title : ""
        onConfirmed: root.control.remove()
    }
}
