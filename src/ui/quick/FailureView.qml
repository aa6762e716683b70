import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// Something went wrong: the kind's icon and title, the failure's text and a wrapping row of
// buttons (retry for a retryable failure, back when asked for, then the caller's actions).
Item {
    id: root
    // A FailureFacts value.
    property var failure
    // The back button stands only when this is true.
    property bool hasBack: false
    property string backLabel
    property bool compact: false
    // Further buttons, placed after retry and back.
    default property alias actions: extra.data
    signal retry()
    signal back()

    // Gives the keyboard focus to the first button shown.
    function focusFirstButton() {
        const candidates = [retryButton, backButton]
        for (let i = 0; i < extra.children.length; ++i)
            candidates.push(extra.children[i])
        for (let i = 0; i < candidates.length; ++i) {
            if (candidates[i].visible) {
                candidates[i].forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    // Retry stands for a retryable failure, unless the caller knows better (the root's page
    // offers the start again after a store that could not be opened).
    property bool retryShown: !!failure && failure.valid && failure.retryable
    readonly property string title: failure && failure.valid ? AppText.t(failure.titleKey) : ""
    readonly property string body: {
        if (!failure || !failure.valid)
            return ""
        if (failure.messageKey.length === 0)
            return failure.message
        const args = {}
        const params = failure.params
        for (let i = 0; i < params.length; ++i)
            args[params[i][0]] = params[i][1]
        return AppText.t(failure.messageKey, args)
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, root.compact ? 360 : 520)
        spacing: root.compact ? 8 : 16

        Icon {
            objectName: "icon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.failure && root.failure.valid ? root.failure.icon : ""
            size: root.compact ? 36 : 56
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "title"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurface
            font.pixelSize: root.compact ? 18 : 24
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "body"
            width: parent.width
            text: root.body
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurfaceVariant
            font.pixelSize: root.compact ? 14 : 16
        }
        Flow {
            id: buttons
            objectName: "buttons"
            width: parent.width
            spacing: 8
            // Centre each line of buttons.
            leftPadding: Math.max(0, (width - implicitRowWidth) / 2)
            rightPadding: leftPadding
            readonly property real implicitRowWidth: {
                let w = 0
                for (let i = 0; i < children.length; ++i)
                    if (children[i].visible)
                        w += children[i].width + spacing
                return Math.min(width, Math.max(0, w - spacing))
            }
            AppButton {
                id: retryButton
                objectName: "retry"
                visible: root.retryShown
                text: AppText.t("common.retry")
                iconName: "refresh"
                highlighted: true
                onClicked: root.retry()
            }
            AppButton {
                id: backButton
                objectName: "back"
                visible: root.hasBack
                flat: true
                text: root.backLabel.length > 0 ? root.backLabel : AppText.t("common.back")
                onClicked: root.back()
            }
            Row {
                id: extra
                spacing: 8
            }
        }
    }
}
