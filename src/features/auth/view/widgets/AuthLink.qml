import QtQuick
import Ostrel

// "<lead><action>": the lead in the medium title style, the action in the accent colour
// and bold. A tap anywhere on it runs `tapped`.
Row {
    id: link

    required property string lead
    required property string action
    signal tapped()

    Text {
        textFormat: Text.PlainText
        text: link.lead
        color: AppTheme.textOnSurface
        font.pixelSize: 16
        font.weight: 500
        font.letterSpacing: 0.15
    }
    Text {
        textFormat: Text.PlainText
        text: link.action
        color: AppTheme.accent
        font.pixelSize: 16
        font.weight: 700
        font.letterSpacing: 0.15
    }

    TapHandler {
        onTapped: link.tapped()
    }
}
