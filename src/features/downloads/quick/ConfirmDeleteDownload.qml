import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Asks before a download is deleted: "common.cancel" and closing it any other way answer no,
// "common.delete" answers yes (confirmed).
AppDialog {
    id: dialog
    objectName: "confirmDeleteDownload"
    // The download's title, for the question.
    property string entryTitle
    signal confirmed()

    width: Math.min(420, parent ? parent.width - 32 : 420)
    title: AppText.t("downloads.deleteTitle")
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Column {
        LayoutMirroring.enabled: AppText.rightToLeft
        LayoutMirroring.childrenInherit: true
        width: dialog.availableWidth
        Label {
            objectName: "deleteBody"
            width: parent.width
            text: AppText.t("downloads.deleteBody", {title: dialog.entryTitle})
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: AppTheme.onSurfaceVariant
        }
    }
    footer: DialogButtons {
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
        AppButton {
            id: cancelButton
            objectName: "cancelDelete"
            KeyNavigation.right: confirmButton
            flat: true
            text: AppText.t("common.cancel")
            onClicked: dialog.close()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
}
