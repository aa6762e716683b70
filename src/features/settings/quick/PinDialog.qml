import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.State
import Tavrin.Settings

// The one PIN dialog of the app: shown by the app frame while the parental gate asks, it hands
// each entry to the gate and shows what the gate says (wrong PIN, or the wait after many).
AppDialog {
    id: dialog
    objectName: "pinDialog"
    readonly property var gate: ScreenContext.parentalGate
    width: Math.min(380, parent ? parent.width - 32 : 380)
    visible: !!gate && gate.asking
    title: AppText.t("parental.enterPin")
    closePolicy: Popup.CloseOnEscape

    function submit() {
        if (!gate || gate.waiting)
            return
        gate.submit(pinInput.text)
        pinInput.clear()
    }

    onOpened: {
        pinInput.clear()
        pinInput.forceActiveFocus()
    }
    onRejected: if (gate && gate.asking) gate.cancel()
    onClosed: if (gate && gate.asking) gate.cancel()

    Column {
        objectName: "pinContent"
        LayoutMirroring.enabled: AppText.rightToLeft
        LayoutMirroring.childrenInherit: true
        width: dialog.availableWidth
        spacing: 8
        PinField {
            id: pinInput
            objectName: "pinInput"
            width: parent.width
            // Closed while a wait runs: nothing typed then is kept, nor thrown away by a submit.
            readOnly: !!dialog.gate && dialog.gate.waiting
            opacity: readOnly ? 0.5 : 1
            onTextEdited: if (dialog.gate) dialog.gate.edited()
            onAccepted: dialog.submit()
        }
        Label {
            objectName: "pinError"
            width: parent.width
            visible: text.length > 0
            text: dialog.gate ? dialog.gate.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.error
            font.pixelSize: 14
        }
    }
    footer: DialogButtons {
        AppButton {
            objectName: "pinOk"
            highlighted: true
            enabled: !dialog.gate || !dialog.gate.waiting
            text: AppText.t("common.ok")
            onClicked: dialog.submit()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        AppButton {
            objectName: "pinCancel"
            flat: true
            text: AppText.t("common.cancel")
            onClicked: dialog.gate.cancel()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
