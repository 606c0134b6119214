#pragma once

#include "core/constants/server_constats.h"
#include "core/json/json_read.h"
#include "core/json/ordered_json.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace ostrel {

// One song of the catalogue, in its one JSON form. Read only by fromMap and
// never changed afterwards; songs are told apart by id alone.
class SongModel {
    Q_GADGET
    QML_VALUE_TYPE(songModel)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString songUrl READ songUrl CONSTANT)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl CONSTANT)
    // What the screens show: names cut to kMaxShownLength (see shownText).
    Q_PROPERTY(QString artist READ shownArtist CONSTANT)
    Q_PROPERTY(QString songName READ shownSongName CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(QString hexCode READ hexCode CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(bool hasWaveform READ hasWaveform CONSTANT)
    Q_PROPERTY(QList<double> waveform READ waveformOrEmpty CONSTANT)
    Q_PROPERTY(bool isFavorite READ isFavorite CONSTANT)
public:
    // An empty record, only for containers and QML values; real songs come from fromMap.
    SongModel() = default;

    // Reads a song object. Missing and null members give their defaults; a
    // member of the wrong JSON type throws DataFormatError. The audio and image
    // paths are prefixed with `baseUrl` when they are paths on its origin; any other
    // text gives an empty URL, which loads nothing, and is still written back by toMap.
    static SongModel fromMap(const QJsonObject &map,
                             const QString &baseUrl = ServerConstats::serverUrl());
    // Decodes one song object from JSON text (throws DataFormatError when it is not one).
    static SongModel fromJson(const QByteArray &json,
                              const QString &baseUrl = ServerConstats::serverUrl());

    // The nine members in their fixed order, with `baseUrl` taken off the URLs as read, then
    // "loudness" and "peak" when the record has them.
    OrderedJsonObject toMap(const QString &baseUrl = ServerConstats::serverUrl()) const;

    const QString &id() const { return d->id; }
    const QString &songUrl() const { return d->songUrl; }
    const QString &thumbnailUrl() const { return d->thumbnailUrl; }
    const QString &artist() const { return d->artist; }
    const QString &songName() const { return d->songName; }
    // The names as shown; the record keeps them whole.
    QString shownArtist() const { return shownText(d->artist); }
    QString shownSongName() const { return shownText(d->songName); }

    // Names are the user's text and may be of any length; past this many characters
    // laying them out would hold up the screen for nothing anyone reads.
    static constexpr qsizetype kMaxShownLength = 200;
    // `text` cut to `maxLength` characters, the last of them an ellipsis.
    static QString shownText(const QString &text, qsizetype maxLength = kMaxShownLength);
    QColor color() const { return QColor::fromRgb(d->argb); }
    QRgb argb() const { return d->argb; }
    QString hexCode() const;
    // Local time, to the millisecond; createdAtMicros() keeps the exact instant.
    QDateTime createdAt() const;
    qint64 createdAtMicros() const { return d->createdAtMicros; }
    const std::optional<QList<double>> &waveform() const { return d->waveform; }
    bool hasWaveform() const { return d->waveform.has_value(); }
    QList<double> waveformOrEmpty() const { return d->waveform.value_or(QList<double>()); }
    bool isFavorite() const { return d->isFavorite; }
    // The server's measure of the song: integrated loudness (LUFS) and highest sample (dBFS).
    // Optional members that older servers do not send; a value that is not a plausible number
    // reads as absent, so the measure never costs a song its place.
    const std::optional<double> &loudness() const { return d->loudness; }
    const std::optional<double> &peak() const { return d->peak; }

    // Same song, not necessarily same record.
    bool sameSong(const SongModel &other) const { return id() == other.id(); }
    // Copies of one record share its fields.
    bool sharesRecordWith(const SongModel &other) const { return d == other.d; }

private:
    // Never changed after fromMap, so copies share one and a copy costs a reference count.
    struct Data {
        QString id;
        QString songUrl;
        QString thumbnailUrl;
        // The base URL followed by "song_url" and "thumbnail_url" as read, whatever they
        // hold, for writing back; the two above are these when they stay on the origin.
        QString readSongUrl;
        QString readThumbnailUrl;
        QString artist;
        QString songName;
        QRgb argb = 0xFF9E9E9E;
        qint64 createdAtMicros = 0; // since the epoch, UTC
        std::optional<QList<double>> waveform;
        bool isFavorite = false;
        std::optional<double> loudness;
        std::optional<double> peak; // only with a loudness
    };
    static std::shared_ptr<const Data> empty();

    std::shared_ptr<const Data> d = empty();
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::SongModel)
