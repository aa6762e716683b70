import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Asks before a download is deleted: "common.cancel" and closing it any other way answer no,
// "common.delete" answers yes (confirmed).
Popup {
    id: dialog
    font.family: AppTheme.fontFamily
    objectName: "confirmDeleteDownload"
    // The download's title, for the question.
    property string entryTitle
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 24
    width: Math.min(420, parent ? parent.width - 32 : 420)
    height: column.implicitHeight + topPadding + bottomPadding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 20
        color: AppTheme.surfaceContainerHigh
    }
    contentItem: Column {
        id: column
        spacing: 16
        Label {
            width: column.width
            text: AppText.t("downloads.deleteTitle")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 22
            color: AppTheme.onSurface
        }
        Label {
            objectName: "deleteBody"
            width: column.width
            text: AppText.t("downloads.deleteBody", {title: dialog.entryTitle})
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: AppTheme.onSurfaceVariant
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppButton {
                id: cancelButton
                objectName: "cancelDelete"
                flat: true
                text: AppText.t("common.cancel")
                onClicked: dialog.close()
                KeyNavigation.right: confirmButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            AppButton {
                id: confirmButton
                objectName: "confirmDelete"
                KeyNavigation.left: cancelButton
                highlighted: true
                text: AppText.t("common.delete")
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
}
