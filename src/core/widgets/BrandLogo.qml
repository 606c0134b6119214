import QtQuick

Image {
    required property real size

    width: size
    height: size
    source: "qrc:/Ostrel/assets/branding/logo.png"
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
