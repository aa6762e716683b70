import QtQuick
import Tavrin.Ui

// The search box over the screen's SearchFieldState, which reports the text after its quiet
// time; the clear button reports "" at once.
SearchBox {
    id: root
    // A SearchFieldState.
    property var search: null

    clearable: root.search !== null && root.search.hasText
    text: root.search ? root.search.text : ""
    onEdited: function(text) { if (root.search) root.search.text = text }
    onCleared: root.search.clear()
}
