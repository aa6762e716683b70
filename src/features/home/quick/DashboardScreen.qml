import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Home

// The first tab: what the viewer was doing. The banner resumes the newest unfinished item; the
// rows open what they show; the search box opens the search.
Item {
    id: page
    objectName: "dashboardPage"
    property bool navigationScope: true
    // The home shell's state (for the viewer button), when shown in it.
    property var shell: null
    readonly property var state: HomePages.dashboard(page, Navigation)
    readonly property var session: ScreenContext.session
    // The window's width class, not the tab's: the rail beside it takes part of the window.
    readonly property bool compact: WidthClass.of(Window.window ? Window.width : NaN) === WidthClass.compact

    Connections {
        target: page.state
        function onMessage(text) { snack.show(text) }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: topBar
        objectName: "topBar"
        width: parent.width
        height: 56
        Label {
            objectName: "title"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("home.title")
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
            visible: page.compact
            IconButton {
                objectName: "downloadsButton"
                visible: page.session !== null && page.session.downloadsObject !== null
                contentItem: Icon { name: "download"; size: 22; color: AppTheme.onSurface }
                tooltip: AppText.t("downloads.title")
                onClicked: Navigation.push("qrc:/Tavrin/Downloads/DownloadsScreen.qml", {})
            }
            IconButton {
                objectName: "viewerButton"
                visible: page.shell !== null
                tooltip: page.shell ? page.shell.headerTooltip : ""
                contentItem: Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: page.shell ? page.shell.viewerColour : "transparent"
                    Label {
                        anchors.centerIn: parent
                        text: page.shell ? page.shell.viewerLetter : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                onClicked: Navigation.push("qrc:/Tavrin/Profiles/ViewerSwitcher.qml", {})
            }
        }
    }

    FocusableItem {
        id: launcher
        objectName: "searchLauncher"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 46
        borderRadius: 12
        focus: true
        Accessible.role: Accessible.Button
        Accessible.name: hint.text
        onTapped: Navigation.push("qrc:/Tavrin/Search/SearchScreen.qml", {})
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(AppTheme.surfaceContainerHighest.r, AppTheme.surfaceContainerHighest.g,
                           AppTheme.surfaceContainerHighest.b, 0.35)
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Icon { name: "search"; size: 22; color: AppTheme.onSurfaceVariant }
                Label {
                    id: hint
                    text: page.session && page.session.hasVod ? AppText.t("home.searchEverything")
                                                              : AppText.t("live.searchChannels")
                    textFormat: Text.PlainText
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 15
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    EmptyView {
        objectName: "emptyView"
        anchors.top: launcher.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.state !== null && page.state.empty
        icon: "play_circle_outline"
        message: AppText.t("home.nothingYet")
    }

    Flickable {
        id: body
        objectName: "dashboardBody"
        anchors.top: launcher.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.state !== null && !page.state.empty
        clip: true
        contentHeight: rows.height + 32
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: rows
            width: body.width

            Item {
                id: hero
                objectName: "hero"
                visible: page.state !== null && page.state.hasHero
                width: parent.width
                height: visible ? 216 : 0
                Rectangle {
                    id: heroCard
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    radius: 12
                    clip: true
                    color: AppTheme.surfaceContainer
                    Artwork {
                        anchors.fill: parent
                        url: page.state ? page.state.heroPoster : ""
                        title: page.state ? page.state.heroTitle : ""
                        placeholderIcon: "movie"
                        borderRadius: 0
                    }
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            // Solid at the start edge, whichever side that is.
                            GradientStop { position: AppText.rightToLeft ? 1 : 0; color: AppTheme.surface }
                            GradientStop { position: AppText.rightToLeft ? 0 : 1; color: Qt.rgba(AppTheme.surface.r, AppTheme.surface.g, AppTheme.surface.b, 0.55) }
                        }
                    }
                    Column {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 20
                        spacing: 0
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: AppText.t("common.continueWatching").toUpperCase()
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.letterSpacing: 0.8
                            font.weight: Font.Medium
                            color: AppTheme.primaryText
                        }
                        Label {
                            objectName: "heroTitle"
                            topPadding: 6
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: page.state ? page.state.heroTitle : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 22
                            color: AppTheme.onSurface
                        }
                        Label {
                            width: parent.width
                            visible: text.length > 0
                            horizontalAlignment: Text.AlignLeft
                            text: page.state ? page.state.heroSubtitle : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: AppTheme.onSurfaceVariant
                        }
                        Item { width: 1; height: 12 }
                        Rectangle {
                            objectName: "heroProgress"
                            // Anchored, so that it stands at the start edge in either direction.
                            anchors.left: parent.left
                            width: 220
                            height: 4
                            radius: 2
                            color: Qt.rgba(AppTheme.onSurface.r, AppTheme.onSurface.g, AppTheme.onSurface.b, 0.2)
                            Rectangle {
                                anchors.left: parent.left
                                width: parent.width * Math.max(0, Math.min(1, page.state ? page.state.heroFraction : 0))
                                height: parent.height
                                radius: 2
                                color: AppTheme.primary
                            }
                        }
                        Item { width: 1; height: 12 }
                        TvRing {
                            anchors.left: parent.left
                            radius: 14
                            color: "white"
                            AppButton {
                                objectName: "resumeButton"
                                highlighted: true
                                iconName: "play_arrow"
                                text: AppText.t("home.resume")
                                onClicked: page.state.resumeHero()
                            }
                        }
                    }
                }
            }

            DashboardRow {
                objectName: "continueRow"
                width: parent.width
                title: AppText.t("common.continueWatching")
                model: page.state ? page.state.continueWatching : null
                compact: page.compact
                onOpened: (rowModel, index) => page.state.open(rowModel, index)
            }
            DashboardRow {
                objectName: "favouriteChannelsRow"
                width: parent.width
                title: AppText.t("home.favouriteChannels")
                model: page.state ? page.state.favouriteChannels : null
                wide: true
                compact: page.compact
                onOpened: (rowModel, index) => page.state.open(rowModel, index)
            }
            DashboardRow {
                objectName: "recentChannelsRow"
                width: parent.width
                title: AppText.t("common.recentlyWatched")
                model: page.state ? page.state.recentChannels : null
                wide: true
                gridWhenCompact: true
                compact: page.compact
                onOpened: (rowModel, index) => page.state.open(rowModel, index)
            }
            DashboardRow {
                objectName: "favouriteMoviesRow"
                width: parent.width
                title: AppText.t("common.favourites") + " · " + AppText.t("home.movies")
                model: page.state ? page.state.favouriteMovies : null
                compact: page.compact
                onOpened: (rowModel, index) => page.state.open(rowModel, index)
            }
            DashboardRow {
                objectName: "favouriteSeriesRow"
                width: parent.width
                title: AppText.t("common.favourites") + " · " + AppText.t("home.series")
                model: page.state ? page.state.favouriteSeries : null
                compact: page.compact
                onOpened: (rowModel, index) => page.state.open(rowModel, index)
            }
        }
    }

    SnackBar { id: snack }
}
