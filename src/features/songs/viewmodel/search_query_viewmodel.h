#pragma once

#include "core/state/state_holder.h"
#include "features/songs/model/song_scope.h"

#include <QString>

namespace ostrel {

// The search text of one scope; empty whenever it is created.
class SearchQuery : public StateHolder<QString> {
public:
    static constexpr auto kName = "searchQueryProvider";
    using Key = SongScope;

    explicit SearchQuery(SongScope scope)
        : m_scope(scope) {}

    void set(QString text) { setState(std::move(text)); }
    QString diagnosticName() const {
        return QStringLiteral("searchQueryProvider(") + toString(m_scope) + u')';
    }

protected:
    QString build() override { return QString(); }

private:
    SongScope m_scope;
};

} // namespace ostrel
