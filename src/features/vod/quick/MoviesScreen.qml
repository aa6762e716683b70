import QtQuick
import Tavrin.Vod

// The films tab.
MediaBrowser {
    id: page
    objectName: "moviesPage"
    property bool navigationScope: true
    browser: VodPages.movies(page)
    detailPage: "qrc:/Tavrin/Vod/MovieDetailScreen.qml"
    detailProperty: "movie"
}
