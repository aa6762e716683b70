import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// The interface-language chooser of the first-run form: a text button with a globe and the
// language in force; it opens a dialog with "Match system" and the 40 languages, and stores the
// choice through the given LanguageChoice.
Button {
    id: control
    // A LanguageChoice.
    property var choice

    flat: true
    text: choice ? choice.label : ""
    Accessible.name: text
    contentItem: Row {
        spacing: 8
        Icon { name: "language"; size: 20; color: AppTheme.onSurface; height: label.height }
        Label {
            id: label
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: AppTheme.onSurface
            verticalAlignment: Text.AlignVCenter
        }
    }
    onClicked: dialog.open()

    AppDialog {
        id: dialog
        objectName: "languageDialog"
        width: Math.min(420, parent ? parent.width - 32 : 420)
        height: Math.min(560, parent ? parent.height - 32 : 560)
        title: AppText.t("settings.interfaceLanguage")
        padding: 8
        onOpened: rows.forceActiveFocus()

        ListView {
            id: rows
            objectName: "languageRows"
            anchors.fill: parent
            clip: true
            keyNavigationEnabled: true
            model: control.choice ? control.choice.rows : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                focus: ListView.isCurrentItem
                onClicked: {
                    dialog.close()
                    control.choice.choose(modelData.value)
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onSpacePressed: clicked()
                contentItem: Item {
                    implicitHeight: texts.implicitHeight
                    Column {
                        id: texts
                        anchors.left: parent.left
                        anchors.right: check.left
                        Label {
                            width: parent.width
                            text: row.index === 0 ? AppText.t("settings.themeSystem") : row.modelData.title
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.pixelSize: 16
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            text: row.index === 0 ? AppText.t("settings.interfaceLanguageHelp") : row.modelData.subtitle
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            color: AppTheme.onSurfaceVariant
                            font.pixelSize: 13
                            elide: Text.ElideRight
                        }
                    }
                    Icon {
                        id: check
                        objectName: "check"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 20
                        color: AppTheme.primaryText
                        visible: row.modelData.checked
                    }
                }
                // The divider below "Match system".
                Rectangle {
                    visible: row.index === 0
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppTheme.outlineVariant
                }
            }
        }
    }
}
