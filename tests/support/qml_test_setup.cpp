/*
 * Prepares Qt Quick tests: style and fonts once per application, then a container for each engine.
 */
#include "support/qml_test_setup.h"

#include "app/startup.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace ostrel::testing {

void prepareQuickTestApplication() {
    // The style must be chosen before any Controls are loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
}

std::unique_ptr<TestApp> attachTestApp(QQmlEngine *engine, const QString &baseUrl) {
    engine->addImportPath(QStringLiteral("qrc:/"));
    auto app = std::make_unique<TestApp>(baseUrl);
    app->container->attachTo(engine);
    return app;
}

} // namespace ostrel::testing
