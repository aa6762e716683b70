import QtQuick

// Keeps a list or grid view right while its model hands a large set over in pieces: a new set
// starts at its first row, where the view stands after a reset (the view itself keeps the former
// index whenever the set's first piece reaches it, and takes the new set in before it counts
// it), and the keys that go past the rows so far bring the rows they go to at once.
Item {
    id: root
    property Item view: null
    property bool _newSet: false
    visible: false

    Connections {
        target: root.view ? root.view.model : null
        function onModelAboutToBeReset() { root._newSet = true }
    }
    Connections {
        target: root.view
        function onCountChanged() {
            const v = root.view
            if (root._newSet) {
                root._newSet = false
                v.currentIndex = v.count > 0 ? 0 : -1
            } else if (v.currentIndex < 0 && v.count > 0) {
                v.currentIndex = 0
            }
        }
    }

    // Brings the rows up to `index` now, while the set still arrives.
    function bringUpTo(index) {
        const model = view ? view.model : null
        while (model && model.arriving && index > model.count - 1)
            model.showMore()
    }
}
