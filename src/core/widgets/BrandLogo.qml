import QtQuick
import QtQuick.Window

Image {
    required property real size

    width: size
    height: size
    source: "qrc:/Ostrel/assets/branding/logo.png"
    // Decoded at the size it is drawn, not at the file's 512 pixels: the full picture and its
    // copy for the screen took 2 MB for a logo shown at 128 units.
    sourceSize.width: Math.ceil(size * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(size * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
