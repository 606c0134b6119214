import QtQuick
import QtQuick.Shapes
import Ostrel

// One item of the tab bar: white when selected, grey otherwise; a filled icon from the
// icon font when selected, its outlined form (which the font lacks) otherwise.
Item {
    id: tab

    required property string label
    required property string glyph
    required property string outline
    required property bool selected
    signal tapped()

    readonly property color tint: selected ? "#FFFFFF" : AppTheme.tabInactive

    Column {
        anchors.centerIn: parent
        spacing: 2

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24

            Text {
                objectName: "activeIcon"
                textFormat: Text.PlainText
                anchors.fill: parent
                visible: tab.selected
                text: tab.glyph
                color: tab.tint
                font.family: AppTheme.iconFont
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Shape {
                objectName: "inactiveIcon"
                anchors.fill: parent
                visible: !tab.selected
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    fillColor: tab.tint
                    strokeWidth: -1
                    PathSvg { path: tab.outline }
                }
            }
        }
        Text {
            objectName: "tabLabel"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.label
            color: tab.tint
            font.pixelSize: tab.selected ? 14 : 12
        }
    }

    TapHandler {
        onTapped: tab.tapped()
    }
}
