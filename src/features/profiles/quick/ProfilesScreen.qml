import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.Profiles

// The saved playlists with the active one marked: switching, editing, adding and removing them.
FocusScope {
    id: page
    objectName: "profilesPage"
    property bool navigationScope: true

    readonly property var pageState: ProfilesPages.profiles(page)
    readonly property url formPage: "qrc:/Tavrin/Login/PlaylistFormScreen.qml"
    property int ownDepth: -1

    // While the settings are locked the PIN comes first, as for switching, editing and removing.
    function add() { pageState.askAdd() }

    // The stack gives its page host the focus; the page hands it on to its own first item.
    Component.onCompleted: {
        ownDepth = Navigation.depth
        Qt.callLater(function() { if (page.visible && !page.activeFocus) page.forceActiveFocus() })
    }
    Component.onDestruction: pageState.close()

    Connections {
        target: page.pageState
        function onBackToRoot() { Navigation.popToRoot() }
        function onEditAllowed(id) { Navigation.push(page.formPage, { firstRun: false, profileId: id }) }
        function onRemoveAllowed(id, name) { confirm.ask(id, name) }
        function onAddAllowed() { Navigation.push(page.formPage, { firstRun: false, profileId: "" }) }
    }
    // Back from the form: the list is read again.
    Connections {
        target: Navigation
        function onDepthChanged() {
            if (Navigation.depth !== page.ownDepth)
                return
            page.pageState.reloadLater()
            Qt.callLater(function() { if (page.visible) page.forceActiveFocus() })
        }
    }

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
            text: AppText.t("profiles.title")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurface
            font.pixelSize: 22
        }
    }

    LoadingView {
        objectName: "profilesLoading"
        anchors.fill: parent
        anchors.topMargin: appBar.height
        visible: !page.pageState.loaded && !page.pageState.failure
    }
    // The playlists cannot be read (no local store): why, and the way back.
    FailureView {
        id: unreadable
        objectName: "profilesFailure"
        anchors.fill: parent
        anchors.topMargin: appBar.height
        visible: !!page.pageState.failure
        failure: visible ? page.pageState.failure : undefined
        hasBack: true
        onBack: Navigation.pop()
        // Shown from the start when the store is missing: its button takes the page's focus.
        Component.onCompleted: if (visible) Qt.callLater(unreadable.focusFirstButton)
        onVisibleChanged: if (visible) Qt.callLater(unreadable.focusFirstButton)
    }
    EmptyView {
        objectName: "profilesEmpty"
        anchors.fill: parent
        anchors.topMargin: appBar.height
        visible: page.pageState.empty
        message: AppText.t("profiles.none")
        icon: "playlist_add"
        actionLabel: AppText.t("profiles.addOne")
        onAction: page.add()
    }

    Flickable {
        id: flick
        objectName: "profilesList"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.pageState.loaded && !page.pageState.empty
        contentWidth: width
        contentHeight: cards.height + 96
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: cards
            x: (flick.width - width) / 2
            y: 8
            width: Math.min(720, flick.width - 32)
            spacing: 10
            Repeater {
                model: page.pageState.model
                delegate: Rectangle {
                    id: card
                    required property int index
                    required property string profileId
                    required property string name
                    required property string line
                    required property bool active
                    objectName: "profileCard" + index
                    width: cards.width
                    height: 76
                    radius: 14
                    color: AppTheme.surfaceContainer

                    FocusableItem {
                        id: tapArea
                        implicitWidth: 0
                        implicitHeight: 0
                        objectName: "profileTap" + card.index
                        anchors.left: parent.left
                        anchors.right: menuButton.left
                        anchors.rightMargin: 4
                        height: parent.height
                        borderRadius: 14
                        focus: card.index === 0
                        onTapped: if (!card.active) page.pageState.switchToLater(card.profileId)

                        Rectangle {
                            id: mark
                            objectName: card.active ? "activeMark" : "mark"
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            radius: 20
                            color: card.active ? AppTheme.primary : AppTheme.surfaceContainerHighest
                            Icon {
                                anchors.centerIn: parent
                                name: card.active ? "check" : "playlist_play"
                                size: 22
                                color: card.active ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                            }
                        }
                        Column {
                            anchors.left: mark.right
                            anchors.leftMargin: 16
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                width: parent.width
                                text: card.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                                color: AppTheme.onSurface
                                font.pixelSize: 17
                                font.weight: Font.Medium
                            }
                            Label {
                                width: parent.width
                                text: card.line
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                                color: AppTheme.onSurfaceVariant
                                font.pixelSize: 14
                            }
                        }
                    }
                    IconButton {
                        id: menuButton
                        objectName: "profileMenu" + card.index
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        tooltip: AppText.t("common.edit")
                        contentItem: Icon { name: "more_vert"; color: AppTheme.onSurfaceVariant }
                        onClicked: menu.open()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        Menu {
                            id: menu
                            font.family: AppTheme.fontFamily
                            objectName: "profileMenuPopup"
                            y: menuButton.height
                            onOpened: editItem.forceActiveFocus()
                            MenuItem {
                                id: editItem
                                objectName: "editProfile"
                                text: AppText.t("common.edit")
                                onTriggered: page.pageState.askEdit(card.profileId)
                                Keys.onReturnPressed: { menu.close(); triggered() }
                                Keys.onEnterPressed: { menu.close(); triggered() }
                            }
                            MenuItem {
                                objectName: "removeProfile"
                                text: AppText.t("common.remove")
                                onTriggered: page.pageState.askRemove(card.profileId)
                                Keys.onReturnPressed: { menu.close(); triggered() }
                                Keys.onEnterPressed: { menu.close(); triggered() }
                            }
                        }
                    }
                }
            }
        }
    }

    TvRing {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        radius: 24
        // Nowhere to save a playlist without a store.
        visible: !page.pageState.failure
        AppButton {
            objectName: "addProfile"
            highlighted: true
            iconName: "add"
            text: AppText.t("profiles.add")
            onClicked: page.add()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    AppDialog {
        id: confirm
        objectName: "removeDialog"
        property string profileId
        property string profileName
        function ask(id, name) {
            profileId = id
            profileName = name
            open()
        }
        width: Math.min(440, page.width - 32)
        title: AppText.t("profiles.removeTitle")
        onOpened: cancelRemove.forceActiveFocus()
        Column {
            LayoutMirroring.enabled: AppText.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: confirm.availableWidth
            Label {
                width: parent.width
                text: AppText.t("profiles.removeBody", { name: confirm.profileName })
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 15
            }
        }
        footer: DialogButtons {
            AppButton {
                objectName: "confirmRemove"
                highlighted: true
                destructive: true
                text: AppText.t("common.remove")
                onClicked: confirm.accept()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            AppButton {
                id: cancelRemove
                objectName: "cancelRemove"
                flat: true
                text: AppText.t("common.cancel")
                onClicked: confirm.reject()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
        onAccepted: page.pageState.removeLater(profileId)
    }
}
