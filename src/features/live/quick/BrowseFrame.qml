import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The frame the live list and the film and series grids share: the app bar (title, filter
// button, refresh), the search field below it, and the category pane beside the content on wide
// windows or above it as chips otherwise.
FocusScope {
    id: root
    property string title
    property string hint
    // The screen's state: categories (CategoryPaneModel), search (SearchFieldState), filterCount.
    property var browse: null
    default property alias content: body.data
    // The window's width class: inside the home shell the frame is narrower than the window.
    readonly property bool wide: WidthClass.of(Window.window ? Window.width : NaN) === WidthClass.expanded
    signal filterPressed()
    signal refreshPressed()

    // Gives `item` the focus while nothing inside the page holds it (the page has just opened
    // and its list has just come).
    function takeFocusIfIdle(item) {
        const w = root.Window.window
        if (!w || !item)
            return
        const holder = w.activeFocusItem
        for (let p = root; p; p = p.parent) {
            if (p === holder) {
                item.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
        if (holder === null)
            item.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: appBar
        objectName: "appBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        Label {
            objectName: "title"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: actions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 22
            color: AppTheme.onSurface
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            FilterButton {
                objectName: "filterButton"
                count: root.browse ? root.browse.filterCount : 0
                onClicked: root.filterPressed()
            }
            IconButton {
                objectName: "refreshButton"
                tooltip: AppText.t("common.refresh")
                contentItem: Icon { name: "refresh"; size: 24; color: AppTheme.onSurface }
                onClicked: root.refreshPressed()
            }
        }
    }

    SearchField {
        id: search
        objectName: "searchField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBar.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 48
        search: root.browse ? root.browse.search : null
        hint: root.hint
    }

    Item {
        id: below
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom

        CategoryPane {
            id: pane
            objectName: "categoryPane"
            model: root.browse ? root.browse.categories : null
            horizontal: !root.wide
            anchors.left: parent.left
            anchors.top: parent.top
            width: root.wide ? 260 : parent.width
            height: root.wide ? parent.height : 52
        }
        Rectangle {
            objectName: "paneDivider"
            color: AppTheme.outlineVariant
            anchors.left: root.wide ? pane.right : parent.left
            anchors.right: root.wide ? undefined : parent.right
            anchors.top: root.wide ? parent.top : pane.bottom
            anchors.bottom: root.wide ? parent.bottom : undefined
            width: root.wide ? 1 : parent.width
            height: root.wide ? parent.height : 1
            visible: pane.visible
        }
        Item {
            id: body
            anchors.left: root.wide && pane.visible ? pane.right : parent.left
            anchors.leftMargin: root.wide && pane.visible ? 1 : 0
            anchors.right: parent.right
            anchors.top: root.wide || !pane.visible ? parent.top : pane.bottom
            anchors.topMargin: !root.wide && pane.visible ? 1 : 0
            anchors.bottom: parent.bottom
        }
    }
}
