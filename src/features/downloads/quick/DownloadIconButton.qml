import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The icon-only download control of an episode row: download, the progress ring (pauses),
// resume, the done mark (deletes, after asking) or the error mark (retries). Nothing (and no
// size) without a downloads manager.
IconButton {
    id: root
    objectName: "downloadIconButton"
    // A DownloadControlState.
    property var control
    readonly property bool shown: !!control && control.available

    visible: shown
    width: shown ? implicitWidth : 0
    tooltip: shown ? control.iconTooltip : ""
    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        ProgressRing {
            objectName: "downloadRing"
            anchors.centerIn: parent
            visible: root.shown && root.control.busy
            size: 22
            fraction: root.shown ? root.control.fraction : undefined
        }
        Icon {
            anchors.centerIn: parent
            visible: root.shown && root.control.icon.length > 0
            name: root.control ? root.control.icon : ""
            size: 22
            color: root.shown && root.control.state === "failed" ? AppTheme.error
                 : root.shown && root.control.state === "done" ? AppTheme.primary : AppTheme.onSurfaceVariant
        }
    }
    onClicked: {
        if (control.state === "done")
            confirm.open()
        else
            control.press()
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    ConfirmDeleteDownload {
        id: confirm
        entryTitle: root.control ? root.control.title : ""
        onConfirmed: root.control.remove()
    }
}
