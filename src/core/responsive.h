#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// The wide layout starts at this many logical units of window width.
inline constexpr double kExpandedWidth = 1024;

constexpr bool isExpanded(double windowWidth) {
    return windowWidth >= kExpandedWidth;
}

class ResponsiveFunctions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Responsive)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool isExpanded(double windowWidth) const {
        return ostrel::isExpanded(windowWidth);
    }
};

} // namespace ostrel
