import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Profiles

// The viewer switcher: the viewers to switch to, then the ways to the viewers page and the
// playlists page. It finishes with the chosen viewer's identity (null when left otherwise).
FocusScope {
    id: page
    objectName: "viewerSwitcher"
    property bool navigationScope: true
    // The stack gives its page host the focus; the page hands it on to its own first item.
    Component.onCompleted: Qt.callLater(function() { if (page.visible && !page.activeFocus) page.forceActiveFocus() })
    readonly property var viewers: ProfilesPages.viewers(page)

    Component.onDestruction: viewers.close()

    // The sheet closes first; the switch (and the PIN it may ask for) goes on without it.
    function choose(id) {
        Navigation.finish(id)
        ProfilesPages.switchViewer(id)
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.scrim
        opacity: 0.32
    }
    MouseArea {
        anchors.fill: parent
        onClicked: Navigation.pop()
    }

    Rectangle {
        id: sheet
        objectName: "switcherSheet"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, parent.width)
        height: Math.min(parent.height - 24, column.implicitHeight + 32)
        radius: 24
        color: AppTheme.surfaceContainerLow
        // Square at the bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
        MouseArea { anchors.fill: parent }

        Flickable {
            anchors.fill: parent
            anchors.margins: 16
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                width: parent.width
                spacing: 2
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 32
                    height: 4
                    radius: 2
                    color: AppTheme.outline
                }
                Label {
                    objectName: "switcherTitle"
                    width: parent.width
                    topPadding: 12
                    bottomPadding: 8
                    leftPadding: 12
                    rightPadding: 12
                    text: AppText.t("viewers.switchTo")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.onSurface
                    font.pixelSize: 20
                }
                Repeater {
                    model: page.viewers.model
                    delegate: ViewerRow {
                        required property int index
                        required property string viewerId
                        required letter
                        required label
                        required restricted
                        required active
                        required colour
                        objectName: "switcherViewer" + index
                        width: column.width
                        tap.objectName: "switcherTap" + index
                        tap.focus: active
                        onTapped: page.choose(viewerId)
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: AppTheme.outlineVariant
                }
                ActionRow {
                    objectName: "manageViewers"
                    width: column.width
                    iconName: "manage_accounts"
                    text: AppText.t("viewers.manage")
                    onTapped: {
                        Navigation.finish(null)
                        Navigation.push("qrc:/Tavrin/Profiles/ViewersScreen.qml")
                    }
                }
                ActionRow {
                    objectName: "openPlaylists"
                    width: column.width
                    iconName: "playlist_play"
                    text: AppText.t("settings.playlist")
                    subtitle: page.viewers.activeProfileName
                    onTapped: {
                        Navigation.finish(null)
                        Navigation.push("qrc:/Tavrin/Profiles/ProfilesScreen.qml")
                    }
                }
            }
        }
    }
}
