import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Home
import Tavrin.Settings

// The settings page: every stored setting, the account's facts, and the ways to the playlists,
// viewers, parental controls, diagnostics and licences. Each change is one settings update.
Item {
    id: page
    objectName: "settingsPage"
    property bool navigationScope: true
    readonly property var state: SettingsPages.screen(page, Navigation)

    Connections {
        target: page.state
        function onMessage(text) { snack.show(text) }
    }

    component Header: Label {
        x: 16
        width: parent ? parent.width - 32 : 0
        topPadding: 20
        bottomPadding: 6
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        color: AppTheme.primaryText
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
            // Only as a page of its own; as a tab of the home shell there is nowhere to go back to.
            visible: page.navigationScope
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("common.back")
            contentItem: Icon { name: AppText.rightToLeft ? "arrow_forward" : "arrow_back"; size: 24; color: AppTheme.onSurface }
            onClicked: Navigation.pop()
        }
        Label {
            objectName: "title"
            anchors.left: backButton.visible ? backButton.right : parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("settings.title")
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: AppTheme.onSurface
        }
    }

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentHeight: list.height + 32
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: list
            x: Math.max(0, (flick.width - width) / 2)
            width: Math.min(flick.width, 760)
            readonly property var s: page.state

            Header { visible: list.s && list.s.hasProfile; text: AppText.t("settings.playlist").toUpperCase() }
            SettingsRow {
                objectName: "playlistRow"
                visible: list.s && list.s.hasProfile
                focus: true
                icon: "playlist_play"
                title: list.s ? list.s.profileName : ""
                subtitle: list.s ? list.s.profileAddress : ""
                chevron: true
                onTapped: Navigation.push("qrc:/Tavrin/Profiles/ProfilesScreen.qml", {})
            }

            Header { text: AppText.t("settings.appearance").toUpperCase() }
            SettingsRow {
                objectName: "interfaceLanguageRow"
                icon: "language"
                title: AppText.t("settings.interfaceLanguage")
                subtitle: AppText.t("settings.interfaceLanguageHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.InterfaceLanguage)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.InterfaceLanguage)
            }
            SettingsRow {
                objectName: "themeRow"
                icon: "dark_mode"
                title: AppText.t("settings.theme")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.Theme)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.Theme)
            }
            SettingsRow {
                objectName: "easyRow"
                icon: "accessibility_new"
                title: AppText.t("settings.easyInterface")
                subtitle: AppText.t("settings.easyInterfaceHelp")
                isSwitch: true
                checked: list.s ? list.s.easyInterface : false
                onToggled: on => list.s.setEasyInterface(on)
            }

            Header { text: AppText.t("settings.playbackLanguages").toUpperCase() }
            SettingsRow {
                objectName: "audioLanguageRow"
                icon: "record_voice_over"
                title: AppText.t("settings.audioLanguage")
                subtitle: AppText.t("settings.audioLanguageHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.AudioLanguage)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.AudioLanguage)
            }
            SettingsRow {
                objectName: "subtitlesRow"
                icon: "closed_caption"
                title: AppText.t("settings.subtitlesDefault")
                subtitle: AppText.t("settings.subtitlesDefaultHelp")
                isSwitch: true
                checked: list.s ? list.s.subtitlesOn : false
                onToggled: on => list.s.setSubtitles(on)
            }
            SettingsRow {
                objectName: "subtitleLanguageRow"
                visible: list.s && list.s.subtitlesOn
                icon: "subtitles"
                title: AppText.t("settings.subtitleLanguage")
                subtitle: AppText.t("settings.subtitleLanguageHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.SubtitleLanguage)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.SubtitleLanguage)
            }
            Label {
                x: 16
                width: parent.width - 32
                topPadding: 4
                text: AppText.t("settings.languageNote")
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }

            Header { text: AppText.t("settings.subtitleLook").toUpperCase() }
            SettingsRow {
                objectName: "subtitleSizeRow"
                icon: "format_size"
                title: AppText.t("settings.subtitleSize")
                subtitle: AppText.t("settings.subtitleSizeHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.SubtitleSize)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.SubtitleSize)
            }
            SettingsRow {
                objectName: "subtitleBackgroundRow"
                icon: "format_color_fill"
                title: AppText.t("settings.subtitleBackground")
                subtitle: AppText.t("settings.subtitleBackgroundHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.SubtitleBackground)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.SubtitleBackground)
            }
            SettingsRow {
                objectName: "subtitleShadowRow"
                icon: "texture"
                title: AppText.t("settings.subtitleShadow")
                subtitle: AppText.t("settings.subtitleShadowHelp")
                isSwitch: true
                checked: list.s ? list.s.subtitleShadow : false
                onToggled: on => list.s.setSubtitleShadow(on)
            }

            Header { visible: list.s && list.s.hasAccount; text: AppText.t("settings.subscription").toUpperCase() }
            SettingsRow {
                objectName: "statusRow"
                visible: list.s && list.s.hasAccount
                actionable: false
                icon: "verified_user"
                title: AppText.t("settings.status")
                value: list.s ? list.s.statusText : ""
            }
            SettingsRow {
                objectName: "expiryRow"
                visible: list.s && list.s.expiryText.length > 0
                actionable: false
                icon: "event"
                title: AppText.t("settings.expires")
                value: list.s ? list.s.expiryText : ""
            }
            SettingsRow {
                objectName: "connectionsRow"
                visible: list.s && list.s.connectionsText.length > 0
                actionable: false
                icon: "devices"
                title: AppText.t("settings.connections")
                value: list.s ? list.s.connectionsText : ""
            }

            Header { text: AppText.t("settings.decoding").toUpperCase() }
            SettingsRow {
                objectName: "decodingRow"
                icon: "memory"
                title: AppText.t("settings.decoding")
                subtitle: AppText.t("settings.decodingHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.Decoding)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.Decoding)
            }
            SettingsRow {
                objectName: "bufferingRow"
                icon: "network_check"
                title: AppText.t("settings.buffering")
                subtitle: AppText.t("settings.bufferingHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.Buffering)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.Buffering)
            }

            Header { text: AppText.t("viewers.title").toUpperCase() }
            SettingsRow {
                objectName: "viewerRow"
                icon: ""
                title: list.s ? list.s.viewerLabel : ""
                subtitle: AppText.t("viewers.switchTo")
                chevron: true
                onTapped: Navigation.push("qrc:/Tavrin/Profiles/ViewersScreen.qml", {})
                Rectangle {
                    x: AppText.rightToLeft ? parent.width - 16 - width : 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    radius: 18
                    color: list.s ? list.s.viewerColour : "transparent"
                    Label {
                        // A stand-in for the viewer's picture; the name stands beside it.
                        property bool decorative: true
                        anchors.centerIn: parent
                        text: list.s ? list.s.viewerLetter : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
            }

            Header { text: AppText.t("parental.title").toUpperCase() }
            SettingsRow {
                objectName: "parentalRow"
                icon: "lock"
                title: AppText.t("parental.title")
                subtitle: list.s ? list.s.parentalSubtitle : ""
                chevron: true
                onTapped: list.s.openParental()
            }

            Header { text: AppText.t("settings.storage").toUpperCase() }
            SettingsRow {
                objectName: "refreshRow"
                icon: "update"
                title: AppText.t("settings.refresh")
                subtitle: AppText.t("settings.refreshHelp")
                value: list.s ? (list.s.revision, list.s.valueText(SettingsState.Refresh)) : ""
                chevron: true
                onTapped: list.s.choose(SettingsState.Refresh)
            }
            SettingsRow {
                objectName: "clearCacheRow"
                icon: "delete_sweep"
                title: AppText.t("settings.clearCache")
                subtitle: AppText.t("settings.clearCacheHelp")
                onTapped: list.s.clearCache()
            }

            Header { text: AppText.t("settings.about").toUpperCase() }
            SettingsRow {
                objectName: "aboutRow"
                actionable: false
                icon: "info"
                title: AppText.t("app.name")
                value: list.s ? list.s.versionText : ""
            }
            SettingsRow {
                objectName: "licencesRow"
                icon: "gavel"
                title: AppText.t("settings.licences")
                subtitle: AppText.t("settings.licencesHelp")
                chevron: true
                onTapped: Navigation.push("qrc:/Tavrin/Settings/LicencePage.qml", {})
            }

            Header { text: AppText.t("settings.troubleshooting").toUpperCase() }
            SettingsRow {
                objectName: "diagnosticsRow"
                icon: "bug_report"
                title: AppText.t("settings.diagnostics")
                subtitle: AppText.t("settings.diagnosticsHelp")
                chevron: true
                onTapped: Navigation.push("qrc:/Tavrin/Diagnostics/DiagnosticsScreen.qml", {})
            }
            SettingsRow {
                objectName: "signOutRow"
                icon: "logout"
                title: AppText.t("settings.signOut")
                subtitle: AppText.t("settings.signOutHelp")
                onTapped: list.s.signOut()
            }

            Item { width: 1; height: 24 }
            Label {
                objectName: "disclaimer"
                x: 16
                width: parent.width - 32
                text: AppText.t("settings.disclaimer")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    SnackBar { id: snack }
}
