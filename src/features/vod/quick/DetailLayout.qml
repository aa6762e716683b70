import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The frame of the film and series pages: a bar with the back button and the heart over the
// backdrop, the poster with its resume bar beside (or, narrow, above) the title, the facts, the
// action buttons, the busy bar, the plot and the credits, then the episode section. Without a
// value and with a failure, only a plain bar and the failure with its retry.
FocusScope {
    id: root
    // The page's state (a DetailLayoutState with retry() and toggleFavourite()).
    property var layout
    // The action buttons, in a wrapping row.
    default property alias actions: actionFlow.data
    // The episode section across the full width (the series page's).
    property Component episodeSection: null
    readonly property Item episodeSectionItem: section.item
    readonly property Flickable scroller: flick
    readonly property Item backButton: barBack

    // Gives the focus to `first` when it stands, else to the back button.
    function focusStart(first) {
        if (root.failed)
            failureView.focusFirstButton()
        else if (first && first.visible)
            first.forceActiveFocus(Qt.OtherFocusReason)
        else
            barBack.forceActiveFocus(Qt.OtherFocusReason)
    }

    // The window's width class, whatever part of the window the page takes.
    readonly property bool compact: WidthClass.of(Window.window ? Window.width : NaN) === WidthClass.compact
    readonly property bool failed: !!layout && !!layout.failure
    readonly property bool hasBackdrop: !!layout && layout.backdrop.length > 0
    readonly property real headerHeight: hasBackdrop ? (compact ? 200 : 280) : 56

    component BackButton: IconButton {
        tooltip: AppText.t("common.back")
        property color tint: AppTheme.onSurface
        contentItem: Icon {
            name: "arrow_back"
            size: 24
            color: parent.tint
            // The arrow points back, to the right in right-to-left languages.
            transform: Scale { origin.x: 12; xScale: AppText.rightToLeft ? -1 : 1 }
        }
        onClicked: Navigation.pop()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    // ---- without a value, after a failure ----
    Item {
        id: failurePage
        objectName: "detailFailurePage"
        anchors.fill: parent
        visible: root.failed
        Row {
            id: plainBar
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: parent.right
            height: 56
            spacing: 8
            BackButton { anchors.verticalCenter: parent.verticalCenter }
            Label {
                width: plainBar.width - 64
                anchors.verticalCenter: parent.verticalCenter
                text: root.layout ? root.layout.title : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.pixelSize: 20
                color: AppTheme.onSurface
            }
        }
        FailureView {
            id: failureView
            objectName: "detailFailure"
            anchors.top: plainBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            failure: root.failed ? root.layout.failure : undefined
            onRetry: root.layout.retry()
        }
    }
    onFailedChanged: if (failed) Qt.callLater(failureView.focusFirstButton)

    // ---- the detail ----
    Flickable {
        id: flick
        objectName: "detailScroll"
        anchors.fill: parent
        visible: !root.failed
        clip: true
        // Scrollable even when the content is short.
        contentHeight: Math.max(column.height, height + 1)
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flick.width

            Item {
                id: header
                objectName: "detailHeader"
                width: parent.width
                height: root.headerHeight
                Artwork {
                    objectName: "detailBackdrop"
                    anchors.fill: parent
                    visible: root.hasBackdrop
                    url: root.layout ? root.layout.backdrop : ""
                    title: root.layout ? root.layout.title : ""
                    placeholderIcon: "movie"
                    borderRadius: 0
                }
                // Darker towards the bottom.
                Rectangle {
                    anchors.fill: parent
                    visible: root.hasBackdrop
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.35) }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                    }
                }
            }

            Item {
                id: head
                width: parent.width
                height: headGrid.height + 32
                Grid {
                    id: headGrid
                    x: 16
                    y: 16
                    width: parent.width - 32
                    columns: root.compact ? 1 : 2
                    spacing: 24

                    Item {
                        id: posterBox
                        objectName: "detailPoster"
                        width: root.compact ? 120 : 200
                        height: width * 3 / 2
                        Artwork {
                            anchors.fill: parent
                            url: root.layout ? root.layout.poster : ""
                            title: root.layout ? root.layout.title : ""
                            placeholderIcon: "movie"
                            borderRadius: 12
                        }
                        Rectangle {
                            objectName: "detailProgress"
                            visible: !!root.layout && root.layout.progress !== null && root.layout.progress !== undefined
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 6
                            height: 4
                            radius: 2
                            color: Qt.rgba(0, 0, 0, 0.45)
                            Rectangle {
                                anchors.left: parent.left
                                anchors.top: parent.top
                                anchors.bottom: parent.bottom
                                width: parent.width * (parent.visible ? root.layout.progress : 0)
                                radius: 2
                                color: AppTheme.primary
                            }
                        }
                    }

                    Column {
                        id: textColumn
                        width: root.compact ? headGrid.width : headGrid.width - posterBox.width - headGrid.spacing
                        spacing: 14

                        Label {
                            objectName: "detailTitle"
                            width: parent.width
                            text: root.layout ? root.layout.title : ""
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            font.pixelSize: root.compact ? 24 : 30
                            font.weight: Font.DemiBold
                            color: AppTheme.onSurface
                        }
                        Flow {
                            objectName: "detailFacts"
                            width: parent.width
                            spacing: 8
                            visible: factRepeater.count > 0
                            Repeater {
                                id: factRepeater
                                model: root.layout ? root.layout.facts : []
                                delegate: FactChip {
                                    required property string modelData
                                    text: modelData
                                }
                            }
                        }
                        Flow {
                            id: actionFlow
                            objectName: "detailActions"
                            width: parent.width
                            spacing: 8
                        }
                        ProgressBar {
                            objectName: "detailBusy"
                            width: parent.width
                            visible: !!root.layout && root.layout.busy
                            indeterminate: true
                        }
                        Label {
                            objectName: "detailPlot"
                            width: parent.width
                            visible: text.length > 0
                            text: root.layout ? root.layout.plot : ""
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            lineHeight: 1.3
                            font.pixelSize: 15
                            color: AppTheme.onSurface
                        }
                        Repeater {
                            model: root.layout ? root.layout.credits : []
                            delegate: Row {
                                required property var modelData
                                width: textColumn.width
                                // The label's two blanks, as space that mirrors.
                                spacing: 8
                                Label {
                                    id: creditLabel
                                    text: parent.modelData.label
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: AppTheme.onSurface
                                }
                                Label {
                                    width: parent.width - creditLabel.width - parent.spacing
                                    text: parent.modelData.names
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 14
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                id: section
                objectName: "episodeSectionLoader"
                width: parent.width
                active: root.episodeSection !== null
                sourceComponent: root.episodeSection
            }
            Item { width: 1; height: 24 }
        }
    }

    // The bar stays at the top: back and the heart; over the backdrop in light colours, on the
    // page's colour once the backdrop has scrolled away.
    Rectangle {
        id: bar
        objectName: "detailBar"
        visible: !root.failed
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        readonly property bool overBackdrop: root.hasBackdrop && flick.contentY < root.headerHeight - height
        color: overBackdrop ? "transparent" : AppTheme.pageBackground
        BackButton {
            id: barBack
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            tint: bar.overBackdrop ? "white" : AppTheme.onSurface
        }
        IconButton {
            id: heart
            objectName: "favouriteButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool on: !!root.layout && root.layout.favourite
            tooltip: root.layout ? root.layout.favouriteTooltip : ""
            contentItem: Icon {
                name: heart.on ? "favorite" : "favorite_border"
                size: 24
                color: heart.on ? "#E53935" : bar.overBackdrop ? "white" : AppTheme.onSurface
            }
            onClicked: root.layout.toggleFavourite()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
