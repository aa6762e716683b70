import QtQuick

// Fails to build on purpose: the type does not exist.
Item {
    NoSuchType {}
}
