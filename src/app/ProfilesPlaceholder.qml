import QtQuick
import Tavrin.Profiles

ProfilesScreen {}
