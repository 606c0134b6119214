#include "features/songs/repositories/songs_local_repository.h"

namespace ostrel {

QList<SongModel> SongsLocalRepository::getRecentlyPlayed(const QString &userId,
                                                         const QString &baseUrl) const {
    QList<SongModel> songs;
    const QStringList stored = m_store->getStringList(keyFor(userId)).value_or(QStringList());
    for (const QString &text : stored) {
        try {
            songs.append(SongModel::fromJson(text.toUtf8(), baseUrl));
        } catch (const DataFormatError &) {
            // An entry written by an older version or damaged on disk costs only itself.
        }
    }
    return songs;
}

QCoro::Task<bool> SongsLocalRepository::saveRecentlyPlayed(QString userId, QList<SongModel> songs,
                                                           QString baseUrl) {
    QStringList texts;
    texts.reserve(songs.size());
    for (const SongModel &song : songs)
        texts.append(QString::fromUtf8(song.toMap(baseUrl).toJson()));
    // Keep the store alive for the write even if this repository goes first.
    const std::shared_ptr<PreferenceStore> store = m_store;
    co_return co_await store->setStringList(keyFor(userId), texts);
}

} // namespace ostrel
