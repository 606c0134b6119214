# The composition root: start-up, the route table and redirects, the App facade, the shell.
list(APPEND OSTREL_SOURCES
    app/app_facade.cpp app/app_facade.h
    app/app_router.cpp app/app_router.h
    app/home_warm_up.cpp app/home_warm_up.h
    app/single_instance.cpp app/single_instance.h
    app/startup.cpp app/startup.h
)

list(APPEND OSTREL_QML_FILES
    app/AppShell.qml
    app/NotFoundScreen.qml
    app/ShellTab.qml
)
