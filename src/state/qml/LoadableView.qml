import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Shows a loadable: progress while its first value loads, the screen's content once a value
// exists (also while a reload runs and after a failed reload), and the shared failure view when
// there is no value (its retry only for a failure worth retrying).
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
            color: AppTheme.onSurfaceVariant
        }
    }

    FailureView {
        objectName: "loadableFailure"
        anchors.fill: parent
        visible: root.state_ === "failure"
        failure: root.loadable ? root.loadable.failure : undefined
        onRetry: root.loadable.retry()
    }
}
