import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Search

// The global search: a field in the bar that is being edited once the page is drawn, and below
// it one section per lane (live, then films and series when the source has them), or the
// failure of every lane, or the empty view naming the query. A channel plays; a film or a
// series opens its page.
FocusScope {
    id: page
    objectName: "searchPage"
    property bool navigationScope: true
    readonly property var search: SearchPages.screen(page)

    Connections {
        target: page.search
        function onPlayRequested() {
            Navigation.push("qrc:/Tavrin/Player/PlayerScreen.qml", {request: page.search.playRequest()})
        }
        function onMovieRequested(movie) {
            Navigation.push("qrc:/Tavrin/Vod/MovieDetailScreen.qml", {movie: movie})
        }
        function onSeriesRequested(series) {
            Navigation.push("qrc:/Tavrin/Vod/SeriesDetailScreen.qml", {series: series})
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: bar
        objectName: "searchBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64

        IconButton {
            id: back
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("common.back")
            contentItem: Icon {
                name: "arrow_back"
                size: 24
                color: AppTheme.onSurface
                // The arrow points back, to the right in right-to-left languages.
                transform: Scale { origin.x: 12; xScale: AppText.rightToLeft ? -1 : 1 }
            }
            onClicked: Navigation.pop()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        TvField {
            id: field
            objectName: "searchField"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 44
            autofocus: true
            TextField {
                id: input
                objectName: "searchInput"
                anchors.fill: parent
                text: page.search ? page.search.text : ""
                placeholderText: page.search ? page.search.hint : ""
                placeholderTextColor: AppTheme.onSurfaceVariant
                inputMethodHints: Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeySearch
                background: Item {}
                topPadding: 0
                bottomPadding: 0
                leftPadding: 12
                rightPadding: 12
                verticalAlignment: TextInput.AlignVCenter
                horizontalAlignment: TextInput.AlignLeft
                font.pixelSize: 17
                color: AppTheme.onSurface
                onTextEdited: page.search._onChanged(text)
            }
        }
        IconButton {
            id: clear
            objectName: "clearButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !!page.search && page.search.showClear
            tooltip: AppText.t("common.clear")
            contentItem: Icon { name: "close"; size: 22; color: AppTheme.onSurfaceVariant }
            onClicked: {
                page.search._clear()
                field.edit()
            }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property string shown: page.search ? page.search.body : "nothing"

        FailureView {
            objectName: "searchFailure"
            anchors.fill: parent
            visible: body.shown === "failure"
            failure: visible ? page.search.failure : undefined
            onRetry: page.search._retry()
        }
        EmptyView {
            objectName: "searchEmpty"
            anchors.fill: parent
            visible: body.shown === "empty"
            message: page.search ? page.search.emptyText : ""
            icon: "search_off"
        }
        Flickable {
            id: flick
            objectName: "searchResults"
            anchors.fill: parent
            visible: body.shown === "sections"
            clip: true
            contentHeight: column.height
            boundsBehavior: Flickable.DragOverBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column
                x: 16
                width: flick.width - 32
                Repeater {
                    model: page.search ? page.search.laneCount : 0
                    delegate: SearchSection {
                        required property int index
                        objectName: "searchSection_" + index
                        width: column.width
                        info: page.search.sections[index]
                        screen: page.search
                    }
                }
                Item { width: 1; height: 32 }
            }
        }
    }
}
