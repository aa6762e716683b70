import QtQuick
import Tavrin.Vod

// The series tab.
MediaBrowser {
    id: page
    objectName: "seriesPage"
    property bool navigationScope: true
    browser: VodPages.series(page)
    detailPage: "qrc:/Tavrin/Vod/SeriesDetailScreen.qml"
    detailProperty: "series"
}
