import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Home

// The home shell: the tabs shown for the source and the window's width, a bottom bar in a
// compact window and a rail otherwise (its header opens the viewer switcher). Each tab is built
// on its first visit and kept. Back on any tab but the first goes to the first. With the easy
// interface the easy screen stands instead, and the tabs' screens go until the shell returns.
Item {
    id: page
    objectName: "homePage"
    property bool navigationScope: true
    readonly property var state: HomePages.home(page)
    readonly property int widthClass: WidthClass.of(Window.window ? Window.width : NaN)
    readonly property bool compact: widthClass === WidthClass.compact
    // Outlined, filled when selected.
    readonly property var icons: ["home", "live_tv", "movie", "video_library", "settings", "download"]
    readonly property var pages: ["qrc:/Tavrin/Home/DashboardScreen.qml", "qrc:/Tavrin/Live/LiveScreen.qml",
        "qrc:/Tavrin/Vod/MoviesScreen.qml", "qrc:/Tavrin/Vod/SeriesScreen.qml",
        "qrc:/Tavrin/Settings/SettingsScreen.qml", "qrc:/Tavrin/Downloads/DownloadsScreen.qml"]
    readonly property var labelKeys: ["home.title", "home.liveTv", "home.movies", "home.series", "home.settings",
        "downloads.title"]

    // A tab's icon: outlined, and filled when selected on a pill of the brand's colour, so that
    // the tab shown stands out at a glance also where the outline of a thin glyph is the glyph.
    component TabIcon: Rectangle {
        property int key
        property bool selected
        width: 56
        height: 32
        radius: 16
        color: selected ? AppTheme.primary : "transparent"
        Icon {
            objectName: "tabIcon"
            anchors.centerIn: parent
            name: page.icons[parent.key]
            outlined: !parent.selected
            size: 24
            color: parent.selected ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
        }
    }

    Binding {
        target: page.state
        property: "widthClass"
        value: page.widthClass
        when: page.state !== null
    }

    Keys.onPressed: function(event) {
        if ((event.key === Qt.Key_Escape || event.key === Qt.Key_Back) && page.state && !page.state.easyInterface
                && !page.state.back()) {
            event.accepted = true
            page.focusSelected()
        }
    }

    // Home just shown, with no control of its own focused (the focus on the page or the shell
    // around the tabs): the destination of the tab shown takes it, so that the arrows work.
    function _focusFirst() {
        const f = page.Window.activeFocusItem
        if (!page.visible || page.state === null || !page.state.ready || page.state.easyInterface)
            return
        if (f === page || f === shell || f === body)
            page.focusSelected()
    }
    Component.onCompleted: Qt.callLater(_focusFirst)
    Connections {
        target: page.state
        function onHeaderChanged() { Qt.callLater(page._focusFirst) }
        function onEasyChanged() { Qt.callLater(page._focusFirst) }
    }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(_focusFirst)

    // The destination of the tab shown takes the focus.
    function focusSelected() {
        const bar = page.compact ? bottomBar : railDestinations
        for (let i = 0; i < bar.count; ++i) {
            const item = bar.itemAt(i)
            if (item && item.key === page.state.tab) {
                item.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    SafeLoader {
        id: easy
        objectName: "easyHost"
        anchors.fill: parent
        visible: page.state !== null && page.state.easyInterface
        source: visible ? "qrc:/Tavrin/Easy/EasyScreen.qml" : ""
        // Bound to the setting, not to `visible`: a page pushed over home hides it, and showing it
        // again must leave the focus where it was inside.
        focus: page.state !== null && page.state.easyInterface
    }

    Item {
        id: shell
        objectName: "shell"
        anchors.fill: parent
        visible: page.state !== null && !page.state.easyInterface
        focus: page.state !== null && !page.state.easyInterface
        // The shell itself is no control: back from a page over the easy screen that switched
        // it off, the focus lands here, and the tab shown takes it.
        onActiveFocusChanged: if (activeFocus) Qt.callLater(page._focusFirst)

        LoadingView {
            objectName: "shellLoading"
            anchors.fill: parent
            visible: page.state !== null && !page.state.ready
        }

        Item {
            id: body
            visible: page.state !== null && page.state.ready
            anchors.fill: parent

            // The rail: its header, then one destination per tab shown.
            Rectangle {
                id: rail
                objectName: "rail"
                visible: !page.compact
                width: visible ? (page.widthClass === WidthClass.expanded ? 256 : 88) : 0
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                color: AppTheme.surface

                FocusableItem {
                    id: railHeader
                    objectName: "railHeader"
                    x: page.widthClass === WidthClass.expanded ? 8 : (rail.width - width) / 2
                    y: 12
                    width: page.widthClass === WidthClass.expanded ? 240 : 52
                    height: 52
                    borderRadius: 12
                    Accessible.role: Accessible.Button
                    Accessible.name: page.state ? page.state.headerTooltip : ""
                    onTapped: Navigation.push("qrc:/Tavrin/Profiles/ViewerSwitcher.qml", {})
                    ToolTip.visible: page.widthClass !== WidthClass.expanded && (activeFocus || headerHover.hovered)
                    ToolTip.text: page.state ? page.state.headerTooltip : ""
                    HoverHandler { id: headerHover }

                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: page.widthClass === WidthClass.expanded ? 8 : 8
                        spacing: 10
                        Rectangle {
                            objectName: "viewerAvatar"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 36
                            height: 36
                            radius: 18
                            color: page.state ? page.state.viewerColour : "transparent"
                            Label {
                                // A stand-in for the viewer's picture; the name stands beside it.
                                property bool decorative: true
                                anchors.centerIn: parent
                                text: page.state ? page.state.viewerLetter : ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                        }
                        Column {
                            visible: page.widthClass === WidthClass.expanded
                            anchors.verticalCenter: parent.verticalCenter
                            width: 240 - 16 - 36 - 10 - 26
                            Label {
                                objectName: "viewerLabel"
                                width: parent.width
                                text: page.state ? page.state.viewerLabel : ""
                                horizontalAlignment: Text.AlignLeft
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: AppTheme.onSurface
                            }
                            Label {
                                objectName: "playlistName"
                                width: parent.width
                                text: page.state ? page.state.playlistName : ""
                                horizontalAlignment: Text.AlignLeft
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Icon {
                            visible: page.widthClass === WidthClass.expanded
                            anchors.verticalCenter: parent.verticalCenter
                            name: "unfold_more"
                            size: 16
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }

                Column {
                    anchors.top: railHeader.bottom
                    anchors.topMargin: 16
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 4
                    Repeater {
                        id: railDestinations
                        model: page.state && !page.compact ? page.state.shownTabs : []
                        delegate: FocusableItem {
                            id: destination
                            required property int modelData
                            readonly property int key: modelData
                            readonly property bool selected: page.state.tab === key
                            readonly property bool extended: page.widthClass === WidthClass.expanded
                            objectName: "rail-" + key
                            x: 12
                            width: rail.width - 24
                            height: extended ? 48 : 60
                            borderRadius: extended ? 24 : 16
                            focus: selected
                            Accessible.role: Accessible.PageTab
                            Accessible.name: label.text
                            onTapped: page.state.selectLater(key)
                            Rectangle {
                                anchors.fill: parent
                                radius: destination.borderRadius
                                color: destination.selected ? AppTheme.secondaryContainer : "transparent"
                            }
                            // Extended: the icon with the label beside it.
                            Row {
                                visible: destination.extended
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                spacing: 8
                                TabIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    key: destination.key
                                    selected: destination.selected
                                }
                                Label {
                                    id: label
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 80
                                    text: AppText.t(page.labelKeys[destination.key])
                                    horizontalAlignment: Text.AlignLeft
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                    color: destination.selected ? AppTheme.onSecondaryContainer : AppTheme.onSurfaceVariant
                                }
                            }
                            // Narrow: the icon, and the label of the selected destination only.
                            Column {
                                visible: !destination.extended
                                anchors.centerIn: parent
                                spacing: 2
                                TabIcon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    key: destination.key
                                    selected: destination.selected
                                }
                                Label {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    visible: destination.selected
                                    width: Math.min(implicitWidth, destination.width - 8)
                                    text: label.text
                                    horizontalAlignment: Text.AlignHCenter
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: AppTheme.onSecondaryContainer
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                id: divider
                visible: !page.compact
                width: visible ? 1 : 0
                anchors.left: rail.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                color: AppTheme.outlineVariant
            }

            // The tab area: a slot per tab, filled on its first visit and kept.
            Item {
                id: tabs
                objectName: "tabArea"
                anchors.left: divider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: page.compact ? bar.top : parent.bottom
                Repeater {
                    model: 6
                    delegate: SafeLoader {
                        id: slot
                        required property int index
                        // Only while the shell shows: the easy interface takes the tabs'
                        // screens away, and they are built anew when it goes.
                        readonly property bool built: page.state !== null && page.state.builtTabs.indexOf(index) >= 0
                        objectName: "tab-" + index
                        anchors.fill: parent
                        visible: page.state !== null && page.state.tab === index
                        // Inside the shell a tab is no page of its own: the arrows cross into it.
                        properties: index === 0 ? { shell: page.state, navigationScope: false } : { navigationScope: false }
                        source: built ? page.pages[index] : ""
                    }
                }
            }

            // The bottom bar of a compact window.
            Rectangle {
                id: bar
                objectName: "bottomBar"
                visible: page.compact
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: visible ? 72 : 0
                color: AppTheme.surfaceContainer
                Row {
                    anchors.fill: parent
                    Repeater {
                        id: bottomBar
                        model: page.state && page.compact ? page.state.shownTabs : []
                        delegate: FocusableItem {
                            id: item
                            required property int modelData
                            readonly property int key: modelData
                            readonly property bool selected: page.state.tab === key
                            objectName: "bar-" + key
                            width: bar.width / Math.max(1, bottomBar.count)
                            height: bar.height
                            borderRadius: 16
                            focus: selected
                            Accessible.role: Accessible.PageTab
                            Accessible.name: barLabel.text
                            onTapped: page.state.selectLater(key)
                            TabIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 8
                                key: item.key
                                selected: item.selected
                            }
                            Label {
                                id: barLabel
                                y: 44
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: AppText.t(page.labelKeys[item.key])
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                font.weight: item.selected ? Font.DemiBold : Font.Normal
                                color: item.selected ? AppTheme.onSurface : AppTheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
