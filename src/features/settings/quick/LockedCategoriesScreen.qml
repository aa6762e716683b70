import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Settings

// The categories of the three kinds with a box for each: ticked ones need the PIN for the
// active viewer. A kind that failed to load shows a short failure with a retry.
FocusScope {
    id: page
    objectName: "lockedCategoriesPage"
    property bool navigationScope: true
    // The stack gives its page host the focus; the page hands it on to its own first item.
    Component.onCompleted: Qt.callLater(function() { if (page.visible && !page.activeFocus) page.forceActiveFocus() })
    readonly property var categories: ParentalPages.lockedCategories(page)

    Component.onDestruction: categories.close()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Column {
        id: appBar
        width: parent.width
        Item {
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
                text: AppText.t("parental.lockedCategories")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurface
                font.pixelSize: 22
            }
        }
        SearchBox {
            objectName: "searchField"
            x: 16
            width: parent.width - 32
            focus: true
            hint: AppText.t("parental.searchCategories")
            onEdited: function(text) { page.categories.search = text }
        }
    }

    LoadingView {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.categories.loading
    }

    ListView {
        id: list
        objectName: "categoryList"
        anchors.top: appBar.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        x: (parent.width - width) / 2
        width: Math.min(720, parent.width - 16)
        visible: !page.categories.loading
        clip: true
        keyNavigationEnabled: true
        model: page.categories
        ScrollBar.vertical: ScrollBar {}
        delegate: Loader {
            id: row
            required property int index
            required property int rowType
            required property string text
            required property bool locked
            width: ListView.view.width
            focus: ListView.isCurrentItem
            // The model's row types: 0 header, 1 category, 2 failure.
            sourceComponent: rowType === 0 ? header : rowType === 2 ? failure : box
            Component {
                id: header
                Label {
                    objectName: "categoryHeader"
                    topPadding: 16
                    bottomPadding: 4
                    leftPadding: 16
                    rightPadding: 16
                    text: row.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Component {
                id: box
                ChoiceRow {
                    objectName: "category" + row.index
                    focus: true
                    text: row.text
                    checked: row.locked
                    onTapped: page.categories.setLocked(row.index, !row.locked)
                }
            }
            Component {
                id: failure
                Row {
                    objectName: "categoryFailure"
                    leftPadding: 16
                    spacing: 12
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, row.width - retry.width - 48)
                        text: row.text
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.error
                        font.pixelSize: 14
                    }
                    AppButton {
                        id: retry
                        objectName: "retryCategories"
                        focus: true
                        flat: true
                        iconName: "refresh"
                        text: AppText.t("common.retry")
                        onClicked: page.categories.retryLater()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }
        }
    }
}
