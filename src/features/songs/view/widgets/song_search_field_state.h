#pragma once

#include "core/state/subscription.h"
#include "features/songs/model/song_scope.h"
#include "features/songs/view/widgets/search_debounce.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace ostrel {

class StateContainer;

// The search field's text and when it reaches searchQueryProvider: after 350 ms without
// a key, at once on submit, and at once (empty) on "Clear". The field only mirrors the
// holder, which starts it with a search typed earlier.
class SongSearchFieldState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool favorites READ favorites WRITE setFavorites NOTIFY favoritesChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY textChanged)
public:
    static constexpr std::chrono::milliseconds kQuietTime{350};

    using QObject::QObject;
    ~SongSearchFieldState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool favorites() const { return m_scope == SongScope::favorites; }
    void setFavorites(bool favorites);
    QString text() const { return m_text; }
    // A change typed into the field: applied once the quiet time has passed.
    void setText(const QString &text);
    bool clearShown() const { return !m_text.isEmpty(); }

    Q_INVOKABLE void submit();
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void favoritesChanged();
    void textChanged();

private:
    void apply(const QString &text);

    SongScope m_scope = SongScope::all;
    QString m_text;
    StateContainer *m_container = nullptr;
    Subscription m_query;
    std::unique_ptr<DebounceTimer> m_pending;
};

} // namespace ostrel
