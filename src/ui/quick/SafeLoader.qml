import QtQuick

// Loads a page or a part of one; when it cannot be built, the error box stands in its place
// (the engine's report of the error goes to the log through the "toolkit" hook). A focus scope:
// giving it the focus gives it back to what had it inside, so a page shown again after the one
// above it closes keeps its focused control.
FocusScope {
    id: root
    property url source
    property Component sourceComponent
    property var properties: ({})
    readonly property Item item: loader.item
    readonly property bool failed: loader.status === Loader.Error
                                   || (loader.status === Loader.Ready && loader.item === null)

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    function _load() {
        if (root.sourceComponent)
            loader.setSource("", {})
        if (root.source.toString().length > 0)
            loader.setSource(root.source, root.properties)
        else
            loader.sourceComponent = root.sourceComponent
    }
    onSourceChanged: _load()
    onSourceComponentChanged: _load()

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
    }
    WidgetErrorBox {
        objectName: "widgetErrorBox"
        anchors.fill: parent
        visible: root.failed
        message: "This part of the screen could not be shown."
    }
}
