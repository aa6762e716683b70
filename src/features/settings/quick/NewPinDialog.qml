import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.Settings

// Choosing a new PIN: entered twice; the parental page's state checks it and keeps the dialog
// open with its message while it is not 4 to 8 digits or the two entries differ.
AppDialog {
    id: dialog
    objectName: "newPinDialog"
    // The parental page's state.
    property var parental
    width: Math.min(400, parent ? parent.width - 32 : 400)
    visible: !!parental && parental.newPinOpen
    title: AppText.t("parental.setPin")
    closePolicy: Popup.CloseOnEscape

    onOpened: {
        newPin.clear()
        confirmPin.clear()
        newPin.forceActiveFocus()
    }
    onRejected: if (parental.newPinOpen) parental.cancelNewPin()
    onClosed: if (parental.newPinOpen) parental.cancelNewPin()

    Column {
        objectName: "newPinContent"
        LayoutMirroring.enabled: AppText.rightToLeft
        LayoutMirroring.childrenInherit: true
        width: dialog.availableWidth
        spacing: 6
        Label {
            width: parent.width
            text: AppText.t("parental.newPin")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
        PinField {
            id: newPin
            objectName: "newPinInput"
            width: parent.width
            onTextEdited: dialog.parental.newPinEdited()
            // Enter goes on to the second entry, which saves.
            onAccepted: confirmPin.forceActiveFocus(Qt.TabFocusReason)
            KeyNavigation.down: confirmPin
        }
        Label {
            width: parent.width
            topPadding: 6
            text: AppText.t("parental.confirmPin")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
        PinField {
            id: confirmPin
            objectName: "confirmPinInput"
            width: parent.width
            onTextEdited: dialog.parental.newPinEdited()
            onAccepted: dialog.parental.submitNewPinLater(newPin.text, confirmPin.text)
            KeyNavigation.up: newPin
        }
        Label {
            objectName: "newPinError"
            width: parent.width
            visible: text.length > 0
            text: dialog.parental ? dialog.parental.newPinError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.error
            font.pixelSize: 14
        }
    }
    footer: DialogButtons {
        AppButton {
            objectName: "saveNewPin"
            highlighted: true
            text: AppText.t("common.save")
            onClicked: dialog.parental.submitNewPinLater(newPin.text, confirmPin.text)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        AppButton {
            objectName: "cancelNewPin"
            flat: true
            text: AppText.t("common.cancel")
            onClicked: dialog.parental.cancelNewPin()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
