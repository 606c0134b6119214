pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// Shows a navigation stack of the router, bottom page first.
Item {
    id: view

    required property AppRouter router
    required property PageStackModel pages

    Repeater {
        model: view.pages
        delegate: RoutePageView {
            width: view.width
            height: view.height
            covered: index < view.pages.coveredCount
            onEntered: key => view.router.pageEnterFinished(key)
            onExited: key => view.router.pageExitFinished(key)
        }
    }
}
