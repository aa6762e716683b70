import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// The one stack of pages: it follows the Navigation object (push, pop, pop to the root, pages
// pushed for a result), shows each page through a SafeLoader, and leaves the top page on Escape
// or Back.
StackView {
    id: stack
    // The navigation object this stack follows (the Navigation singleton in the app).
    property var navigation

    Component {
        id: pageHost
        SafeLoader {
            property bool navigationScope: true
        }
    }

    Connections {
        target: stack.navigation
        function onPushed(page, properties) {
            const host = stack.push(pageHost, {})
            host.properties = properties
            host.source = page
            host.forceActiveFocus()
        }
        function onPopped(count) {
            const target = stack.get(Math.max(0, stack.depth - 1 - count))
            stack.pop(target)
            if (stack.currentItem)
                stack.currentItem.forceActiveFocus()
        }
    }

    // A closed dialog, a removed control or the window's first activation leaves the focus on
    // the window or on the frame around the pages, where no key is heard: the page on top takes
    // it back, and hands it to the control it had inside.
    function _focusLost() {
        const w = stack.Window.window
        if (w === null || w.activeFocusItem === null)
            return false
        for (let above = stack.parent; above !== null; above = above.parent) {
            if (above === w.activeFocusItem)
                return true
        }
        return false
    }
    Connections {
        target: stack.Window.window
        function onActiveFocusItemChanged() {
            if (stack._focusLost())
                Qt.callLater(function() {
                    if (stack._focusLost() && stack.currentItem)
                        stack.currentItem.forceActiveFocus()
                })
        }
    }

    Keys.onPressed: function(event) {
        if ((event.key === Qt.Key_Escape || event.key === Qt.Key_Back) && stack.depth > 1) {
            event.accepted = true
            stack.navigation.pop()
        }
    }
}
