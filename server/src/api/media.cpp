/*
 * Answers requests for stored audio and image files, whole or as one byte range. media() admits a
 * name only in the stored form, finds the file, then describes the answer by path, offset and
 * length without reading the contents itself.
 */
#include "api.h"

#include "api/apiutil.h"
#include "audio.h"
#include "httpparse.h"
#include "validation.h"

#include <QFileInfo>

namespace ostrel {

using namespace api;

namespace {

const QStringList kMediaExtensions = {
    QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
    QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("jpg"),  QStringLiteral("png")};

bool isStoredMediaName(QStringView name) {
    // Without a dot the index is -1 and the length test stops before first() is called. Everything
    // after the first dot must be a listed extension in lower case, so a second dot fails.
    const qsizetype dot = name.indexOf(u'.');
    return dot == 32 && isEntityId(name.first(dot)) &&
           kMediaExtensions.contains(name.sliced(dot + 1));
}

} // namespace

HttpResponse Api::media(const HttpRequest &request, const QString &name) {
    // Only names this server made are ever looked up; nothing from the request becomes
    // any other path.
    if (!isStoredMediaName(name))
        return notFound();
    const QString path = mediaDir_ + u'/' + name;
    const QFileInfo info(path);
    if (!info.isFile())
        return notFound();
    const qint64 size = info.size();
    const QByteArray contentType = contentTypeForExtension(name.sliced(name.indexOf(u'.') + 1));

    const ByteRange range = parseRange(request.head.header("range"), size);
    if (range.kind == ByteRange::Unsatisfiable) {
        return HttpResponse::error(416, QStringLiteral("The requested range is outside the file."))
            .header("Content-Range", "bytes */" + QByteArray::number(size))
            .header("Accept-Ranges", "bytes");
    }
    HttpResponse r;
    r.status = 200;
    r.filePath = path;
    r.fileOffset = 0;
    r.fileLength = size;
    if (range.kind == ByteRange::Partial) {
        r.status = 206;
        r.fileOffset = range.first;
        // Both ends are inclusive: bytes 0 to 499 are 500 bytes.
        r.fileLength = range.last - range.first + 1;
        r.header("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                      QByteArray::number(range.last) + '/' +
                                      QByteArray::number(size));
    }
    r.header("Content-Type", contentType);
    r.header("Accept-Ranges", "bytes");
    // Clients may keep a file for 365 days without asking again, so the contents under a name must
    // never change.
    r.header("Cache-Control", "public, max-age=31536000, immutable");
    return r;
}

} // namespace ostrel
