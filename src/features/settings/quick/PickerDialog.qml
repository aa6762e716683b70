import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Settings

// A picker of the settings page, pushed for a result: choosing a row answers {value} (null for
// the "none" option); Cancel or Escape answers nothing.
Item {
    id: page
    objectName: "pickerPage"
    property bool navigationScope: true
    property int picker: 0
    readonly property var state: SettingsPages.picker(page, picker)

    // The dialogs' scrim and card (AppDialog), on a page so that the picker can be awaited.
    Rectangle {
        anchors.fill: parent
        color: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.32)
        MouseArea { anchors.fill: parent; onClicked: Navigation.pop() }
    }

    Rectangle {
        id: card
        objectName: "pickerCard"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 380 + 48)
        // A searchable picker keeps its height while the list shrinks; a plain one is as tall as
        // its options, at most 260.
        height: Math.min(parent.height - 32, header.height + 8
                         + (page.state && page.state.searchable ? 440 : Math.min(260, options.contentHeight)) + footer.height)
        radius: 28
        color: AppTheme.surfaceContainerHigh
        MouseArea { anchors.fill: parent }

        Column {
            id: header
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12
            Label {
                objectName: "pickerTitle"
                width: parent.width
                text: page.state ? page.state.title : ""
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                color: AppTheme.onSurface
            }
            SearchBox {
                id: searchField
                objectName: "pickerSearch"
                visible: page.state !== null && page.state.searchable
                width: parent.width
                height: visible ? implicitHeight : 0
                autofocus: visible
                focus: visible
                hint: AppText.t("settings.searchLanguages")
                onTextChanged: page.state.search = text
                takesEnter: true
                onAccepted: if (options.count > 0) page.choose(0)
            }
        }

        ListView {
            id: options
            objectName: "pickerOptions"
            anchors.top: header.bottom
            anchors.topMargin: 8
            anchors.bottom: footer.top
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            focus: page.state !== null && !page.state.searchable
            keyNavigationEnabled: true
            currentIndex: page.state ? Math.max(0, page.state.selectedRow) : 0
            model: page.state
            delegate: FocusableItem {
                id: option
                width: options.width
                height: Math.max(52, optionText.implicitHeight + 16)
                borderRadius: 8
                focus: ListView.isCurrentItem
                Accessible.role: Accessible.RadioButton
                Accessible.name: model.label
                onTapped: page.choose(index)
                RadioButton {
                    id: radio
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    checked: model.selected
                    focusPolicy: Qt.NoFocus
                    onClicked: page.choose(index)
                }
                Column {
                    id: optionText
                    anchors.left: radio.right
                    anchors.leftMargin: 4
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: model.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: AppTheme.onSurface
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        visible: text.length > 0
                        text: model.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
        }
        Label {
            objectName: "noMatch"
            anchors.centerIn: options
            visible: page.state !== null && page.state.searchable && options.count === 0
            text: AppText.t("settings.noLanguageMatch")
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 64
            LayoutMirroring.enabled: AppText.rightToLeft
            LayoutMirroring.childrenInherit: true
            AppButton {
                objectName: "cancelButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: AppText.t("common.cancel")
                onClicked: Navigation.pop()
            }
        }
    }

    // Without a search field the list takes the keys at once.
    Component.onCompleted: if (page.state && !page.state.searchable) Qt.callLater(function() { options.forceActiveFocus() })

    function choose(row) {
        const answer = page.state.answerFor(row)
        if (answer)
            Navigation.finish(answer)
    }
}
