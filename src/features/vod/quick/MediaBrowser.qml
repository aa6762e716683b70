import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Live

// The frame the films and series tabs share: the browsing frame around the loadable poster grid
// or its empty view. A tile opens its detail page.
FocusScope {
    id: root
    // A VodBrowserState.
    property var browser: null
    // The detail page a tile opens and the property it hands the item in.
    property string detailPage
    property string detailProperty

    Connections {
        target: root.browser
        function onOpenRequested(row) {
            const props = {}
            props[root.detailProperty] = root.browser.itemAt(row)
            Navigation.push(root.detailPage, props)
        }
    }

    BrowseFrame {
        id: frame
        anchors.fill: parent
        focus: true
        title: root.browser ? root.browser.title : ""
        hint: root.browser ? root.browser.searchHint : ""
        browse: root.browser
        onFilterPressed: filterSheet.openWith(root.browser.openFilter())
        onRefreshPressed: root.browser.refreshLater()

        LoadableView {
            objectName: "itemsView"
            anchors.fill: parent
            loadable: root.browser ? root.browser.itemsLoad : null
            progress: root.browser ? root.browser.progress : null
            caption: root.browser ? root.browser.loadingCaption : ""
            content: Component {
                Item {
                    PosterGrid {
                        id: grid
                        objectName: "posterGrid"
                        anchors.fill: parent
                        visible: count > 0
                        browser: root.browser
                        onRefreshRequested: root.browser.refreshLater()
                        Component.onCompleted: Qt.callLater(frame.takeFocusIfIdle, grid)
                    }
                    EmptyView {
                        objectName: "itemsEmpty"
                        anchors.fill: parent
                        visible: grid.count === 0
                        message: root.browser.emptyText
                        icon: root.browser.emptyIcon
                    }
                }
            }
        }
    }

    FilterSheet {
        id: filterSheet
    }

    // While the first list loads, one tile is made out of sight, so that the grid's first rows
    // do not also pay for the first tile of the window.
    WarmUp {
        active: root.browser !== null && root.browser.itemsLoad.loading && !root.browser.itemsLoad.hasValue
        delegate: PosterTile {
            width: 160
            title: "Aa"
            rating: 7.5
            progress: 0.5
            activeFocusOnTab: false
            Accessible.ignored: true
        }
    }
}
