/*
 * Accepts a song upload in stages, refusing at the earliest point where a fault can be seen. The
 * request head is judged before the body is read, and the body is watched while it arrives, then
 * split into fields and checked on the calling thread. Decoding and file writing run on a pool
 * thread, and a continuation back on the Api object's thread inserts the database row and answers.
 * A counter of running jobs, raised at the hand-off and lowered in the continuation, limits how
 * many uploads are in work. Files are written before the row exists, so the later failure paths
 * delete them again.
 */
#include "api.h"

#include "api/apiutil.h"
#include "audio.h"
#include "images.h"
#include "multipart.h"
#include "validation.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

using namespace api;

namespace {

// Uploads waiting for or under their check; more would hold spool space and keep
// clients waiting minutes for an answer.
constexpr int kMaxUploadJobs = 8;

// Enough of a part to tell a MIDI file, including a RIFF-wrapped one.
constexpr qsizetype kSniffedBytes = 12;

QString midiDetail() {
    return QStringLiteral(
        "song is a MIDI file, which cannot be played; send MP3, WAV, FLAC, Ogg, M4A or AAC.");
}

// Carries the pool thread's result to the continuation. A positive status is the HTTP error to
// send, with detail as its text. The file names have no directory, because the continuation needs
// them both under the media directory and under the public path.
struct UploadOutcome {
    int status = 0; // 0: stored; -1: the client left, nothing was stored
    QString detail;
    QString songFile;
    QString thumbnailFile;
    QByteArray waveformJson;
    std::optional<double> loudness;
    std::optional<double> peak;
};

// QSaveFile writes to a temporary file and renames it on commit, so a partly written file never
// appears under path. Returning before commit discards what was written.
bool writeMediaFile(const QString &path, QByteArrayView bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    return out.commit();
}

// Off the event loop: decoding and writing media takes long enough to stall the channel.
UploadOutcome storeUpload(QByteArrayView song, QByteArrayView thumbnail, const QString &mediaDir,
                          const Responder &responder) {
    // Each failed check returns at once, and nothing is written until both the song and the
    // thumbnail have passed. Both views point into memory the caller must keep alive until this
    // returns.
    UploadOutcome outcome;
    const auto gone = [&responder] { return responder.connectionGone(); };
    // The job may have waited in the pool for some time, so a client that has already left is
    // noticed before any decoding starts.
    if (gone()) {
        outcome.status = -1;
        return outcome;
    }
    // The callback lets a long inspection stop early when the client disconnects; that comes back
    // as Cancelled and is treated like the check above.
    const AudioCheck check = inspectAudio(song, kMaxSongMinutes * 60.0, gone);
    switch (check.verdict) {
    case AudioCheck::Accepted:
        break;
    case AudioCheck::Cancelled:
        outcome.status = -1;
        return outcome;
    case AudioCheck::NotAudio:
        outcome.status = 422;
        outcome.detail =
            QStringLiteral("song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC).");
        return outcome;
    case AudioCheck::TooLong:
        outcome.status = 422;
        outcome.detail = QStringLiteral("song is longer than %1 minutes.").arg(kMaxSongMinutes);
        return outcome;
    case AudioCheck::NoSamples:
        outcome.status = 422;
        outcome.detail = QStringLiteral("song has no audio samples.");
        return outcome;
    }
    const AudioInfo *audio = &check.info;
    bool tooLarge = false;
    // Both kinds of failure give no image; only the flag tells them apart, so it has to be tested
    // before the general "not supported" answer.
    const std::optional<EncodedImage> image = normaliseThumbnail(thumbnail, &tooLarge);
    if (!image && tooLarge) {
        outcome.status = 422;
        outcome.detail = QStringLiteral("thumbnail is larger than 16 megapixels.");
        return outcome;
    }
    if (!image) {
        outcome.status = 422;
        outcome.detail =
            QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP).");
        return outcome;
    }
    outcome.songFile = newEntityId() + u'.' + audio->extension;
    outcome.thumbnailFile = newEntityId() + u'.' + image->extension;
    // The thumbnail is attempted only once the song is written. If it fails, the song file is
    // already in place and must be removed; the failed file itself leaves nothing behind. Removing
    // a song file that was never created does no harm.
    if (!writeMediaFile(mediaDir + u'/' + outcome.songFile, song) ||
        !writeMediaFile(mediaDir + u'/' + outcome.thumbnailFile, image->bytes)) {
        QFile::remove(mediaDir + u'/' + outcome.songFile);
        outcome.status = 507;
        outcome.detail = QStringLiteral("The server cannot store the upload.");
        return outcome;
    }
    // Without a waveform the bytes stay empty, which the song JSON shows as null.
    if (audio->waveform)
        outcome.waveformJson = waveformJson(*audio->waveform);
    outcome.loudness = audio->loudness;
    outcome.peak = audio->peak;
    return outcome;
}

} // namespace

// Runs on the head alone. Every refusal returns immediately, so the body settings at the end are
// filled in only for an upload that may proceed.
BodyPlan Api::planUpload(const HttpRequestHead &head) {
    BodyPlan plan;

    auto user = authenticate(head);
    if (auto *refusal = std::get_if<HttpResponse>(&user)) {
        plan.refusal = std::move(*refusal);
        return plan;
    }
    const QByteArray contentType = head.header("content-type");
    const auto boundary = mediaTypeParameter(contentType, "boundary");
    // The missing-boundary test must precede the validity test, which dereferences it.
    if (mediaType(contentType) != "multipart/form-data" || !boundary ||
        !isValidBoundary(*boundary)) {
        plan.refusal = HttpResponse::error(
            415, QStringLiteral("The upload must be a multipart/form-data body."));
        return plan;
    }
    // The size test below needs a declared length to refuse an oversized body before it is sent.
    if (!head.contentLength) {
        plan.refusal =
            HttpResponse::error(411, QStringLiteral("The upload needs a Content-Length."));
        return plan;
    }
    // Compares the whole body, fields and multipart framing included. The limits named in the
    // message are applied to each file later, once the parts are known.
    if (*head.contentLength > config_.maxUploadBodyBytes()) {
        plan.refusal = HttpResponse::error(
            413, QStringLiteral(
                     "The upload is too large: a song may have up to %1 and a thumbnail up to %2.")
                     .arg(formatSize(config_.maxSongBytes), formatSize(config_.maxThumbnailBytes)));
        return plan;
    }
    // Refused before the body is read when the queue is full already.
    if (auto refusal = uploadRefusal()) {
        plan.refusal = std::move(*refusal);
        return plan;
    }
    plan.maxBytes = config_.maxUploadBodyBytes();
    plan.spoolToFile = true;
    // A song no player here can sound is refused from its first bytes; the client learns
    // it at once instead of after sending the thumbnail and fields too.
    plan.watch = [peek = std::make_shared<MultipartPeek>(*boundary, kSniffedBytes)](
                     QByteArrayView chunk) -> std::optional<HttpResponse> {
        for (const MultipartPeek::PartStart &part : peek->feed(chunk)) {
            if (part.name == "song" && isMidiFile(part.firstBytes))
                return HttpResponse::error(415, midiDetail());
        }
        return std::nullopt;
    };
    return plan;
}

// Passes with 0 to 7 jobs and refuses at 8. It reserves nothing, so it is asked once before the
// body is read and again just before the job starts.
std::optional<HttpResponse> Api::uploadRefusal() const {
    if (uploadJobs_ < kMaxUploadJobs)
        return std::nullopt;
    return HttpResponse::error(503, QStringLiteral("The server is busy; try again shortly."))
        .header("Retry-After", "5");
}

void Api::upload(HttpRequest request, Responder responder) {
    // The plan hands over no user, so the request is authenticated again, which also yields the
    // uploader's id.
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return responder.send(std::move(*refusal));
    const QString uploaderId = std::get<UserRecord>(user).id;

    const auto boundary = mediaTypeParameter(request.head.header("content-type"), "boundary");
    std::shared_ptr<QTemporaryFile> file = request.bodyFile;
    const uchar *mapped = nullptr;
    // An empty body is never mapped; the parser then gets an empty view and decides. The mapping
    // belongs to the file object, so body and every view cut from it are valid only while that
    // object lives.
    if (file && request.bodySize > 0) {
        mapped = file->map(0, request.bodySize);
        if (!mapped)
            return responder.send(
                HttpResponse::error(500, QStringLiteral("The upload cannot be read.")));
    }
    const QByteArrayView body(reinterpret_cast<const char *>(mapped),
                              mapped ? request.bodySize : 0);
    const MultipartResult multipart = parseMultipart(body, boundary.value_or(QByteArray()));
    if (!multipart.ok)
        return responder.send(unprocessable(multipart.error));

    // Holds pointers into multipart.parts, which must stay unchanged while the map is used.
    // Repeated names are refused, so a lookup can't depend on the order of parts.
    QHash<QByteArray, const MultipartPart *> parts;
    for (const MultipartPart &part : multipart.parts) {
        if (parts.contains(part.name)) {
            return responder.send(unprocessable(
                QStringLiteral("%1 was sent more than once.").arg(QString::fromUtf8(part.name))));
        }
        parts.insert(part.name, &part);
    }

    // Gives either the part's bytes, as a view into the mapped body without copying, or the
    // refusal to send.
    auto fileField = [&](const char *name,
                         qint64 limit) -> std::variant<QByteArrayView, HttpResponse> {
        const MultipartPart *part = parts.value(name);
        const QString label = QString::fromLatin1(name);
        if (!part)
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        if (part->size == 0)
            return unprocessable(QStringLiteral("%1 is empty.").arg(label));
        if (part->size > limit) {
            return HttpResponse::error(
                413,
                QStringLiteral("%1 is larger than the %2 limit.").arg(label, formatSize(limit)));
        }
        return body.sliced(part->offset, part->size);
    };
    auto textField = [&](const char *name, bool required) -> std::variant<QString, HttpResponse> {
        const MultipartPart *part = parts.value(name);
        const QString label = QString::fromLatin1(name);
        if (!part)
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        // Bounds the work before decoding. A name of 100 code points takes at most 400 bytes in
        // UTF-8, so only text padded with white space could be valid and still exceed this.
        if (part->size > 4096)
            return unprocessable(QStringLiteral("%1 is too long.").arg(label));
        // Stateless makes a sequence cut off at the end count as an error instead of waiting for
        // more input. Decoding happens on conversion to QString, so hasError means something only
        // after the next line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(body.sliced(part->offset, part->size));
        if (decoder.hasError())
            return unprocessable(QStringLiteral("%1 must be UTF-8 text.").arg(label));
        text = text.trimmed();
        if (required && text.isEmpty())
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        // Length and control characters are judged on the trimmed text, so a line break at the
        // very end doesn't cause a refusal.
        if (codePointCount(text) > kMaxNameLength)
            return unprocessable(QStringLiteral("%1 must be at most 100 characters.").arg(label));
        if (containsControlCharacters(text))
            return unprocessable(
                QStringLiteral("%1 must not contain control characters.").arg(label));
        return text;
    };

    const auto song = fileField("song", config_.maxSongBytes);
    if (auto *r = std::get_if<HttpResponse>(&song))
        return responder.send(*r);
    // Normally refused while it arrived, unless its start could not be followed then.
    if (isMidiFile(std::get<QByteArrayView>(song).first(
            std::min(std::get<QByteArrayView>(song).size(), kSniffedBytes))))
        return responder.send(HttpResponse::error(415, midiDetail()));
    const auto thumbnail = fileField("thumbnail", config_.maxThumbnailBytes);
    if (auto *r = std::get_if<HttpResponse>(&thumbnail))
        return responder.send(*r);
    const auto artist = textField("artist", true);
    if (auto *r = std::get_if<HttpResponse>(&artist))
        return responder.send(*r);
    const auto songName = textField("song_name", true);
    if (auto *r = std::get_if<HttpResponse>(&songName))
        return responder.send(*r);
    const auto hexText = textField("hex_code", true);
    if (auto *r = std::get_if<HttpResponse>(&hexText))
        return responder.send(*r);
    const auto hex = normalizeHexColour(std::get<QString>(hexText));
    if (!hex)
        return responder.send(
            unprocessable(QStringLiteral("hex_code must be six hexadecimal digits.")));

    SongRecord record;
    record.id = newEntityId();
    record.artist = std::get<QString>(artist);
    record.songName = std::get<QString>(songName);
    record.hexCode = *hex;
    record.uploaderId = uploaderId;

    // Other uploads may have taken the remaining places while this body was arriving. Nothing
    // between here and the increment returns to the event loop, so no other request handled on
    // this thread can slip in between.
    if (auto refusal = uploadRefusal())
        return responder.send(std::move(*refusal));

    const QByteArrayView songBytes = std::get<QByteArrayView>(song);
    const QByteArrayView thumbnailBytes = std::get<QByteArrayView>(thumbnail);
    ++uploadJobs_;
    // The continuation holds the spooled file too, so it is closed on this thread.
    QtConcurrent::run(&uploadPool_, [file, songBytes, thumbnailBytes, dir = mediaDir_, responder] {
        // The views point into the file's mapping; the captured file keeps it valid while the
        // worker reads.
        return storeUpload(songBytes, thumbnailBytes, dir, responder);
    }).then(this, [this, responder, record, file](const UploadOutcome &outcome) mutable {
        // Done before any return below, so every outcome gives its place back.
        --uploadJobs_;
        if (outcome.status < 0)
            return; // the client left before its upload was checked
        if (outcome.status != 0) {
            responder.send(HttpResponse::error(outcome.status, outcome.detail));
            return;
        }
        // Needed only from here on: an outcome with status 0 means both files are on disk, while
        // the failures above left none.
        const auto removeFiles = [&] {
            QFile::remove(mediaDir_ + u'/' + outcome.songFile);
            QFile::remove(mediaDir_ + u'/' + outcome.thumbnailFile);
        };
        // Nobody would learn of the song, and a retry would store it twice.
        if (responder.connectionGone()) {
            removeFiles();
            return;
        }
        // Clients get the public path; the directory on disk stays out of the record.
        record.songPath = QStringLiteral("/media/") + outcome.songFile;
        record.thumbnailPath = QStringLiteral("/media/") + outcome.thumbnailFile;
        record.waveformJson = outcome.waveformJson;
        record.loudness = outcome.loudness;
        record.peak = outcome.peak;
        // Taken just before the insert, so time spent uploading or waiting in the pool doesn't
        // count.
        record.createdAtMs = nowMs();
        // The files are already in place, so a stored row never refers to media still being
        // written. If the insert fails, they are removed, as no row would point to them.
        if (!db_.insertSongs({record})) {
            removeFiles();
            responder.send(
                db_.lastErrorWasFull()
                    ? HttpResponse::error(507,
                                          QStringLiteral("The server cannot store the upload."))
                    : HttpResponse::error(500, QStringLiteral("The song could not be saved.")));
            return;
        }
        // Answers with the same JSON shape as a list entry, so the client can show the new song
        // without fetching it.
        responder.send(HttpResponse::json(201, songJson(record)));
    });
}

} // namespace ostrel
