import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.Profiles

// The viewers of the household: switching, adding (up to eight), and naming, restricting or
// removing one through the viewer dialog.
FocusScope {
    id: page
    objectName: "viewersPage"
    property bool navigationScope: true
    // The stack gives its page host the focus; the page hands it on to its own first item.
    Component.onCompleted: Qt.callLater(function() { if (page.visible && !page.activeFocus) page.forceActiveFocus() })
    readonly property var viewers: ProfilesPages.viewers(page)

    Component.onDestruction: viewers.close()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: appBar
        width: parent.width
        height: 56
        IconButton {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("common.back")
            contentItem: Icon { name: AppText.rightToLeft ? "arrow_forward" : "arrow_back"; color: AppTheme.onSurface }
            onClicked: Navigation.pop()
        }
        Label {
            objectName: "title"
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("viewers.title")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurface
            font.pixelSize: 22
        }
    }

    Flickable {
        id: flick
        objectName: "viewersList"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: (flick.width - width) / 2
            width: Math.min(720, flick.width - 32)
            spacing: 2
            Label {
                objectName: "explain"
                width: parent.width
                bottomPadding: 12
                text: AppText.t("viewers.explain")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 14
            }
            Repeater {
                model: page.viewers.model
                delegate: ViewerRow {
                    id: row
                    required property int index
                    required property string viewerId
                    required letter
                    required label
                    required restricted
                    required active
                    required colour
                    objectName: "viewer" + index
                    width: column.width
                    tap.objectName: "viewerTap" + index
                    tap.focus: index === 0
                    onTapped: page.viewers.switchToLater(viewerId)
                    IconButton {
                        objectName: "editViewer" + row.index
                        tooltip: AppText.t("viewers.edit")
                        contentItem: Icon { name: "edit"; color: AppTheme.onSurfaceVariant }
                        onClicked: page.viewers.editLater(row.viewerId)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }
            ViewerRow {
                objectName: "addViewer"
                visible: page.viewers.canAdd
                width: column.width
                adds: true
                label: AppText.t("viewers.add")
                onTapped: page.viewers.addLater()
            }
        }
    }

    // The viewer dialog: name, restricted, and delete for a viewer other than the default one.
    AppDialog {
        id: dialog
        objectName: "viewerDialog"
        width: Math.min(440, page.width - 32)
        visible: page.viewers.dialogOpen
        title: page.viewers.dialogAdds ? AppText.t("viewers.add") : AppText.t("viewers.edit")
        closePolicy: Popup.CloseOnEscape
        onOpened: {
            nameInput.text = page.viewers.dialogName
            restrictedSwitch.checked = page.viewers.dialogRestricted
            nameInput.forceActiveFocus()
        }
        onRejected: page.viewers.cancelDialog()
        onClosed: if (page.viewers.dialogOpen) page.viewers.cancelDialog()

        Column {
            objectName: "viewerDialogContent"
            LayoutMirroring.enabled: AppText.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: dialog.availableWidth
            spacing: 12
            TextField {
                id: nameInput
                objectName: "viewerName"
                width: parent.width
                placeholderText: AppText.t("viewers.name")
                placeholderTextColor: AppTheme.onSurfaceVariant
                inputMethodHints: Qt.ImhNoPredictiveText
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 48
                leftPadding: 12
                rightPadding: 12
                background: FieldBackground {}
                onAccepted: saveButton.clicked()
            }
            Item {
                width: parent.width
                height: Math.max(texts.height, restrictedSwitch.height)
                Column {
                    id: texts
                    anchors.left: parent.left
                    anchors.right: restrictedSwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        width: parent.width
                        text: AppText.t("viewers.restricted")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        color: AppTheme.onSurface
                        font.pixelSize: 16
                    }
                    Label {
                        width: parent.width
                        text: AppText.t("viewers.restrictedHelp")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
                Switch {
                    id: restrictedSwitch
                    objectName: "viewerRestricted"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Keys.onReturnPressed: toggle()
                    Keys.onEnterPressed: toggle()
                }
            }
        }
        footer: DialogButtons {
            id: buttons
            AppButton {
                id: saveButton
                objectName: "saveViewer"
                highlighted: true
                text: AppText.t("common.save")
                onClicked: page.viewers.saveLater(nameInput.text, restrictedSwitch.checked)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            AppButton {
                objectName: "cancelViewer"
                flat: true
                text: AppText.t("common.cancel")
                onClicked: page.viewers.cancelDialog()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                objectName: "deleteViewer"
                visible: page.viewers.dialogCanDelete
                flat: true
                Material.foreground: AppTheme.error
                text: AppText.t("common.delete")
                onClicked: page.viewers.removeEditedLater()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
