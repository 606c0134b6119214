// Peak resident memory while uploading a large audio file from disk, against a
// loopback sink that reads and discards the body and answers 201. The file is
// sparse, so writing it costs no disk.
// Usage: bench_upload_memory [megabytes]
#include "core/state/blocking_wait.h"
#include "features/songs/repositories/songs_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

using namespace ostrel;

namespace {

// Finds the line of /proc/self/status that starts with the given field and returns its number in
// kB: "VmRSS:   5120 kB" is cut after the field, trimmed and split to give 5120. Returns -1 when
// the file cannot be opened or no line matches.
long statusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 sets the kernel's peak mark (VmHWM) back to the current resident size, so the
    // later reading leaves out peaks from before the upload.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Reads whole requests, keeps only a count, and answers each with 201.
class Sink : public QObject {
public:
    Sink() {
        // No port is given, so the system picks a free one, which baseUrl() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // The handler runs once per readyRead with copied captures, so its state sits behind
            // shared pointers. An expected length of -1 means the header is still incomplete.
            auto expected = std::make_shared<qint64>(-1);
            auto header = std::make_shared<QByteArray>();
            auto received = std::make_shared<qint64>(0);
            connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                while (socket->bytesAvailable()) {
                    // The sink runs inside the measured process, so body chunks are counted and
                    // dropped; keeping them would raise the peak.
                    const QByteArray chunk = socket->read(1 << 20);
                    if (*expected < 0) {
                        *header += chunk;
                        // The blank line may be split between chunks, so the whole header so far
                        // is searched. Bytes after it are body: 250 bytes with the blank line at
                        // 196 give 250 - 196 - 4 = 50 received.
                        const qsizetype end = header->indexOf("\r\n\r\n");
                        if (end < 0)
                            continue;
                        // The search uses a lower-case copy because header names ignore case; 15
                        // is the length of "content-length:".
                        const qsizetype at = header->toLower().indexOf("content-length:");
                        *expected = header->mid(at + 15, header->indexOf("\r\n", at) - at - 15)
                                        .trimmed()
                                        .toLongLong();
                        *received = header->size() - end - 4;
                        header->clear();
                    } else {
                        *received += chunk.size();
                    }
                }
                // Checked after the loop, so a body that came entirely with the header is answered
                // too.
                if (*expected >= 0 && *received >= *expected) {
                    bodyBytes = *received;
                    socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                }
            });
        });
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    qint64 bodyBytes = 0;

private:
    QTcpServer m_server;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1.
    const qint64 megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    QTemporaryDir dir;
    QFile audio(dir.filePath(QStringLiteral("large.wav")));
    if (!audio.open(QIODevice::WriteOnly) || !audio.resize(megabytes * 1024 * 1024)) {
        fprintf(stderr, "cannot make the test file\n");
        return 1;
    }
    audio.close();
    QFile image(dir.filePath(QStringLiteral("cover.png")));
    image.open(QIODevice::WriteOnly);
    image.write(QByteArray(4096, 'p'));
    image.close();

    Sink sink;
    SongsRepository repository(sink.baseUrl());
    const long before = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    // The sink's slots run on this same thread, so the upload can finish only while the wait
    // processes events.
    const auto result = blockingWait(
        repository.uploadSong(QStringLiteral("Ada"), QStringLiteral("1db954"),
                              PickedFile{QStringLiteral("large.wav"), audio.fileName(), {}},
                              PickedFile{QStringLiteral("cover.png"), image.fileName(), {}},
                              QStringLiteral("Large"), QStringLiteral("tok")));
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long peak = statusKb("VmHWM:");
    if (result.isFailure()) {
        fprintf(stderr, "upload failed: %s\n", qPrintable(result.failure().message()));
        return 1;
    }
    printf("uploaded a %lld MB file from disk (%lld bytes of body) in %.2f s over loopback\n",
           static_cast<long long>(megabytes), static_cast<long long>(sink.bodyBytes), seconds);
    printf("resident memory: %.1f MB before, peak %.1f MB during (+%.1f MB)\n", before / 1024.0,
           peak / 1024.0, (peak - before) / 1024.0);
    return 0;
}
