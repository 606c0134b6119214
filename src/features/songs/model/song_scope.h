#pragma once

#include <QString>

namespace ostrel {

// Which songs a list shows: the whole catalogue or the signed-in user's favourites.
enum class SongScope { all, favorites };

// "SongScope.all" or "SongScope.favorites"; only diagnostic names use it.
inline QString toString(SongScope scope) {
    return scope == SongScope::favorites ? QStringLiteral("SongScope.favorites")
                                         : QStringLiteral("SongScope.all");
}

} // namespace ostrel
