import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Settings

// A picker of the settings page, pushed for a result: choosing a row answers {value} (null for
// the "none" option); Cancel, Escape or a click beside the dialog answers nothing. The page only
// holds the dialog, so that the picker can be awaited.
Item {
    id: page
    objectName: "pickerPage"
    property bool navigationScope: true
    property int picker: 0
    readonly property var state: SettingsPages.picker(page, picker)
    property bool _left: false

    // Leaves the page once, whichever way the dialog went.
    function _leave(answer) {
        if (page._left)
            return
        page._left = true
        if (answer)
            Navigation.finish(answer)
        else
            Navigation.pop()
    }
    Component.onDestruction: page._left = true

    AppDialog {
        id: dialog
        title: page.state ? page.state.title : ""
        width: Math.min(parent ? parent.width - 32 : 428, 380 + 48)
        // A searchable picker keeps its height while the list shrinks; a plain one is as tall as
        // its options, at most 260.
        height: Math.min(parent ? parent.height - 32 : 600, implicitHeaderHeight + topPadding + bottomPadding + implicitFooterHeight
                         + (searchField.visible ? searchField.height + 8 : 0)
                         + (page.state && page.state.searchable ? 440 : Math.min(260, options.contentHeight)) + 8)
        padding: 16
        topPadding: 12
        bottomPadding: 0
        focus: true
        closePolicy: Popup.CloseOnPressOutside
        onClosed: page._leave(null)

        Item {
            id: content
            objectName: "pickerCard"
            anchors.fill: parent
            LayoutMirroring.enabled: AppText.rightToLeft
            LayoutMirroring.childrenInherit: true
            // Escape or Back that nothing inside took (the search field takes the first one
            // while editing) cancels.
            Keys.onPressed: function(event) {
                if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                    event.accepted = true
                    page._leave(null)
                }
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
            ListView {
                id: options
                objectName: "pickerOptions"
                anchors.top: searchField.bottom
                anchors.topMargin: searchField.visible ? 8 : 0
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                clip: true
                focus: page.state !== null && !page.state.searchable
                keyNavigationEnabled: true
                currentIndex: page.state ? Math.max(0, page.state.selectedRow) : 0
                model: page.state
                delegate: ChoiceRow {
                    width: options.width
                    focus: ListView.isCurrentItem
                    exclusive: true
                    text: model.label
                    detail: model.detail
                    checked: model.selected
                    onTapped: page.choose(index)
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

        }

        footer: DialogButtons {
            AppButton {
                objectName: "cancelButton"
                flat: true
                text: AppText.t("common.cancel")
                onClicked: page._leave(null)
            }
        }
    }

    Component.onCompleted: {
        dialog.open()
        // Without a search field the list takes the keys at once.
        if (page.state && !page.state.searchable)
            Qt.callLater(function() { options.forceActiveFocus() })
    }

    function choose(row) {
        const answer = page.state.answerFor(row)
        if (answer)
            page._leave(answer)
    }
}
