import QtQuick
import Tavrin.Ui.Core

// A text field that the arrow keys reach and leave without the focus being trapped in the text.
// The ring takes the focus; Enter, Select or the game pad's A button start editing (the text
// input takes the focus), and so does a typed character, which goes into the text, so that a
// desktop user who tabs to the field and types loses nothing; while editing, arrow down and up
// leave and move on, Escape and Back leave and keep the ring. Focused but not editing, the field
// is tinted under its outline; editing, the outline stands alone with the caret. The caller puts
// its text input inside:
//   TvField { TextField { ... } }
Item {
    id: root
    default property alias content: holder.data
    property bool autofocus: false
    readonly property Item input: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool editing: _editing
    readonly property bool lit: activeFocus || (input !== null && input.activeFocus)
    // The ring has the focus and a key or OK starts editing.
    readonly property bool waiting: activeFocus && !_editing
    property bool _editing: false

    activeFocusOnTab: true
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // Starts editing: the text input takes the focus.
    function edit() {
        if (_editing) {
            if (input)
                input.forceActiveFocus(Qt.OtherFocusReason)
            return
        }
        _editing = true
        Qt.callLater(function() {
            if (root.visible && root.input && root._editing)
                root.input.forceActiveFocus(Qt.OtherFocusReason)
        })
    }

    function leave() {
        // The ring takes the focus first: the text cannot stop being reachable while it has it.
        root.forceActiveFocus(Qt.OtherFocusReason)
        _editing = false
    }

    Keys.onPressed: function(event) {
        if (!_editing) {
            switch (event.key) {
            case Qt.Key_Select:
            case Qt.Key_Return:
            case Qt.Key_Enter:
                event.accepted = true
                edit()
                return
            }
            if (input && FocusNavigator.types(event.text, event.modifiers)) {
                event.accepted = true
                _editing = true
                input.forceActiveFocus(Qt.OtherFocusReason)
                FocusNavigator.forwardKey(input, event.key, event.modifiers, event.text)
            }
            return
        }
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Up:
            event.accepted = true
            leave()
            FocusNavigator.move(root, event.key === Qt.Key_Down ? FocusNavigator.Down : FocusNavigator.Up)
            break
        case Qt.Key_Escape:
        case Qt.Key_Back:
            event.accepted = true
            leave()
            break
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // While not editing the text cannot take the focus from the keyboard.
    Binding {
        target: root.input
        property: "activeFocusOnTab"
        value: root._editing
        when: root.input !== null
    }

    Connections {
        target: root.input
        function onActiveFocusChanged() {
            if (root.input.activeFocus) {
                // A click into the text edits at once.
                root._editing = true
                return
            }
            if (!root._editing || !root.visible)
                return
            root._editing = false
            Qt.callLater(function() {
                const w = root.Window.window
                if (!w || !root.visible || root.activeFocus)
                    return
                // Nowhere: no item, or only a container of the field (the scope the focus falls
                // back to), so nothing the user could act on.
                const focused = w.activeFocusItem
                const nowhere = focused === null || focused === w.contentItem || root._inside(focused)
                // A field on a page covered by another must not pull the focus off the top page.
                if (nowhere && root._onTopPage())
                    root.forceActiveFocus(Qt.OtherFocusReason)
            })
        }
    }

    function _inside(item) {
        for (let p = root.parent; p; p = p.parent) {
            if (p === item)
                return true
        }
        return false
    }

    // Whether the page holding the field is the top page of its stack (a field outside any stack
    // counts as on top).
    function _onTopPage() {
        for (let p = root.parent; p; p = p.parent) {
            if (p.navigationScope === true) {
                const stack = p.parent
                if (stack && stack.currentItem !== undefined && stack.depth !== undefined)
                    return stack.currentItem === p
            }
        }
        return true
    }

    Component.onCompleted: {
        if (autofocus)
            Qt.callLater(function() { if (root.visible) root.edit() })
    }

    Rectangle {
        objectName: "focusLayer"
        anchors.fill: parent
        radius: 12
        color: AppTheme.primary
        opacity: root.waiting && FocusNavigator.byKeys ? 0.14 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
    // Editing, the text is marked however it came to be edited; waiting, only by the keys.
    FocusOutline {
        lit: root.lit
        keyboardOnly: !root._editing
        outset: 3
        cornerRadius: 11
    }
}
