pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

ApplicationWindow {
    id: window

    width: 1100
    height: 760
    visible: true
    title: "Ostrel Music"
    color: AppTheme.background

    Material.theme: Material.Dark
    Material.primary: AppTheme.accent
    Material.accent: AppTheme.accent
    Material.background: AppTheme.background

    RouterView {
        objectName: "routerView"
        anchors.fill: parent
        router: App.router
        pages: App.router.pages
    }

    SnackbarArea {
        objectName: "snackbarArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: App.snackbar.bottomInset
        presenter: App.snackbar
    }
}
