import QtQuick
import Tavrin.App

// The window's content: the root view.
TavrinApp {}
