import QtQuick
import QtQuick.Controls

// Shows a loadable: progress while its first value loads, the screen's content once a value
// exists (also while a reload runs and after a failed reload), and the failure with a retry
// when there is no value.
Item {
    id: root

    // A LoadableBase.
    property QtObject loadable: null
    // A LoadProgressView of the list this view loads, or null.
    property QtObject progress: null
    // The loading view's caption when there is no progress to describe.
    property string caption: ""
    // Made once a value exists; it reads the value from its own model.
    property Component content: null
    // Text of the retry button (the shell passes its looked-up text).
    property string retryText: "Try again"

    readonly property string state_: {
        if (!loadable)
            return "idle"
        if (loadable.hasValue)
            return "content"
        if (loadable.loading)
            return "progress"
        if (loadable.hasError)
            return "failure"
        return "idle"
    }
    readonly property string shownCaption: state_ === "progress" && progress && progress.active
                                           ? progress.caption : (state_ === "progress" ? caption : "")

    Loader {
        id: contentLoader
        anchors.fill: parent
        active: root.state_ === "content"
        sourceComponent: root.content
    }

    Column {
        objectName: "loadableProgress"
        anchors.centerIn: parent
        spacing: 12
        visible: root.state_ === "progress" || root.state_ === "idle"
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible && !(root.progress && root.progress.active && root.progress.fraction !== null
                                         && root.progress.fraction !== undefined)
            visible: running
        }
        ProgressBar {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.state_ === "progress" && root.progress !== null && root.progress.active
                     && root.progress.fraction !== null && root.progress.fraction !== undefined
            value: visible ? root.progress.fraction : 0
        }
        Label {
            objectName: "loadableCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.shownCaption
            textFormat: Text.PlainText
            visible: text.length > 0
            color: palette.windowText
        }
    }

    Column {
        objectName: "loadableFailure"
        anchors.centerIn: parent
        spacing: 12
        visible: root.state_ === "failure"
        Label {
            objectName: "loadableFailureText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(root.width - 32, implicitWidth)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: root.loadable && root.loadable.error ? root.loadable.error.message : ""
            color: palette.windowText
        }
        Button {
            objectName: "loadableRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.retryText
            onClicked: root.loadable.retry()
        }
    }
}
