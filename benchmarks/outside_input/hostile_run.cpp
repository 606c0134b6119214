// The program's root window, signed in against a hostile server, one case at a time: each
// case feeds one kind of outside input (markup, addresses off the server's origin, bodies
// and frames that never end, huge covers, pages, names, error texts and device lists, cursors
// that never move on, audio that never answers, a raw NUL) and prints what it cost and what
// the user was shown:
//  - peak resident memory while the case ran, and the resident memory when it began;
//  - the longest stall of the UI thread (the largest gap seen by a 5 ms timer on it);
//  - requests that reached the other host (a second listener on 127.0.0.2);
//  - request counts and rates where a case is about them;
//  - the message shown (snackbar, list error, load-more error), cut for printing.
// Every case runs in a process of its own, after a warm-up on ordinary data (the home and
// library screens once), so that its figures are its own. The real engine plays on mpv's
// null output; the window is offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Usage: hostile_run [filter]   the cases whose name contains `filter` (all without one)
//        hostile_run --list     the case names
//        hostile_run --one NAME one case in this process (what the runner starts)
#include "support/app_window.h"
#include "support/scripted_http_server.h"
#include "support/test_container.h"

#include "app/app_router.h"
#include "app/startup.h"
#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/view/songs_screen_rules.h"
#include "testkit/fixtures.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// ---- measuring ------------------------------------------------------------------------------

double statusMb(const char *key) {
    // Reads one figure in kB and gives MB: for "VmRSS:  204800 kB" the key is cut off, the padding
    // trimmed, and 204800 / 1024 gives 200. A file that cannot be opened or a key that is not
    // there gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// From here on VmHWM counts from the resident size of now.
void resetPeak() {
    // If the file cannot be opened nothing is reported, and the peak goes on including the
    // warm-up.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The largest gap between two turns of the UI thread's event loop, as a timer sees it.
class Heartbeat {
public:
    // The clock has to run before reset() reads it. The precise timer type matters because a
    // coarse one may shift its ticks, which would show up as gaps. The callback holds `this`, so
    // the object has to stay where it was made.
    Heartbeat() {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start();
        reset();
    }
    // Starts a new measurement at this moment, so that a stall during the warm-up does not reach
    // the case's figure.
    void reset() {
        m_last = m_clock.elapsed();
        m_longest = 0;
    }
    // Beats once more before answering, so a stall whose timer tick has not been delivered yet is
    // counted: with the last beat at 1000 ms and a call at 1400 ms, the gap of 400 ms is included.
    qint64 longest() {
        beat();
        return m_longest;
    }

private:
    // An idle loop already gives gaps of about 5 ms, the timer's interval, so that is the floor of
    // the figure and not a stall.
    void beat() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop for `ms`.
void pump(int ms) {
    // A nested loop rather than a sleep: the window, the servers and the heartbeat live on this
    // thread and move on only while its events are handled.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Line breaks become spaces because the text ends up in a one-line record. The count appended is
// that of the whole text: 5000 characters give the first 70 and "…(5000 chars)".
QString cut(QString text, int length = 70) {
    text.replace(u'\n', u' ');
    if (text.size() <= length)
        return text;
    return text.left(length) + QStringLiteral("…(%1 chars)").arg(text.size());
}

// ---- hostile material -----------------------------------------------------------------------

QByteArray be32(quint32 value) {
    // Most significant byte first, as PNG wants its numbers: 20000 is 0x4E20 and gives 00 00 4E
    // 20.
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The length field counts the data alone, while the checksum covers the type and the data; a
// decoder rejects the chunk if either is computed over the other range. `type` must have four
// characters.
QByteArray pngChunk(const char *type, const QByteArray &data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + typed +
           be32(quint32(
               crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// A black RGB PNG of any size, compressed as far as deflate goes (20,000² is about 1.1 MB).
QByteArray hugePng(int width, int height) {
    QByteArray header = be32(quint32(width)) + be32(quint32(height));
    // The length is given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    z_stream stream{};
    deflateInit(&stream, 9);
    // One filter byte and three bytes per pixel, all zero. The same row is fed again for every
    // line, so the raw picture is never held: at 20,000 × 20,000 it would be 60,001 × 20,000
    // bytes, about 1.2 GB.
    const QByteArray row(1 + 3 * qsizetype(width), '\0');
    QByteArray compressed;
    QByteArray chunk(1 << 20, '\0');
    // Runs one pass more than there are rows. The extra pass has no input and asks for Z_FINISH,
    // which writes out what deflate still holds and ends the stream.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        // zlib's input pointer is not const in its default build, hence the cast; deflate does not
        // write to its input.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        // A completely filled output buffer means deflate may have more to give, so it is called
        // again with the same input state until some room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(chunk.constData(), chunk.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// A small JPEG whose header says it is `width` × `height`: what a decoder allocates and
// works through is the header's size, whatever the data holds.
QByteArray jpegClaiming(int width, int height) {
    // Starts from a real 64 × 64 picture, so everything except the claimed size is well formed.
    QByteArray jpeg = testkit::imageFile("jpeg", 64, 64);
    // Looks for the first baseline (C0) or progressive (C2) frame header. Height comes before
    // width there, two bytes each, after the marker, the segment length and the precision byte.
    // For 20000 the bytes are 4E 20, and neither side may exceed 65535. The loop's bound keeps i +
    // 8 inside the data; with no such header the picture is returned unchanged.
    for (qsizetype i = 0; i + 9 < jpeg.size(); ++i) {
        const auto marker = quint8(jpeg.at(i + 1));
        if (quint8(jpeg.at(i)) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

QByteArray jsonText(const QString &text) {
    // Escapes the quote and the backslash and nothing else, so the texts passed in must hold no
    // control characters. The case that wants a raw NUL puts it into the finished body instead.
    QByteArray out = "\"";
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += QString(c).toUtf8();
    }
    return out + '"';
}

// A song as the server would describe it, before it becomes JSON. The id and the two addresses
// have no defaults, so a case fills them in or starts from ordinarySong().
struct Song {
    QString id;
    QString name = QStringLiteral("Song");
    QString artist = QStringLiteral("Artist");
    QString songUrl;
    QString thumbnailUrl;
};

// The colour, date and favourite mark are the same for every song made here, so cases differ in
// ids, texts and addresses alone.
QByteArray songJson(const Song &song) {
    return "{\"id\":" + jsonText(song.id) + ",\"song_url\":" + jsonText(song.songUrl) +
           ",\"thumbnail_url\":" + jsonText(song.thumbnailUrl) +
           ",\"artist\":" + jsonText(song.artist) + ",\"song_name\":" + jsonText(song.name) +
           ",\"hex_code\":\"1db954\",\"created_at\":\"2024-05-01T10:00:00Z\","
           "\"is_favorite\":true}";
}

// Adds up the sizes first and reserves once, so that a page of 100,000 songs is not copied again
// and again while it grows. Without `next` the cursor is a JSON null, which marks the last page.
QByteArray pageJson(const QList<QByteArray> &songs, const std::optional<QString> &next = {}) {
    QByteArray out;
    qsizetype size = 64;
    for (const QByteArray &song : songs)
        size += song.size() + 1;
    out.reserve(size);
    out += "{\"items\":[";
    for (qsizetype i = 0; i < songs.size(); ++i) {
        if (i)
            out += ',';
        out += songs.at(i);
    }
    out += "],\"next_cursor\":" + (next ? jsonText(*next) : QByteArray("null")) + '}';
    return out;
}

// Songs on the server: audio and cover on its origin.
Song ordinarySong(int i, const QString &prefix = QStringLiteral("s")) {
    // Number 2 with prefix "s" becomes id "s2" with /media/s2.wav and /media/s2.png. The ordinary
    // answers go by the ending alone, so any prefix is served. A case takes a prefix of its own so
    // that its addresses differ from those loaded in the warm-up.
    Song song;
    song.id = prefix + QString::number(i);
    song.name = QStringLiteral("Song %1").arg(i);
    song.songUrl = QStringLiteral("/media/%1.wav").arg(song.id);
    song.thumbnailUrl = QStringLiteral("/media/%1.png").arg(song.id);
    return song;
}

QByteArray ordinaryPage(int count, const QString &prefix = QStringLiteral("s"),
                        const std::optional<QString> &next = {}) {
    // The same prefix gives the same ids on every call, so a caller that wants new songs on a
    // further page has to change it.
    QList<QByteArray> songs;
    for (int i = 0; i < count; ++i)
        songs << songJson(ordinarySong(i, prefix));
    return pageJson(songs, next);
}

QString markup(const QString &otherHost, const QString &what) {
    // If the text is rendered as rich text, the image tag makes the renderer ask the other host
    // for /pixel.png, and that request shows up in the report; shown as plain text it causes no
    // request.
    return QStringLiteral("<b>%1</b><img src=\"%2/pixel.png\">").arg(what, otherHost);
}

// ---- the device channel, spoken by hand -----------------------------------------------------

// A frame from the server (never masked). With `declaredLength` the header claims that
// length whatever follows.
QByteArray frame(quint8 opcode, const QByteArray &payload, bool final = true,
                 qint64 declaredLength = -1) {
    // The claimed length alone picks the header's form, not the payload's real size, which is how
    // a header can announce far more than follows it.
    const qint64 length = declaredLength >= 0 ? declaredLength : payload.size();
    QByteArray out;
    // The top bit marks the last fragment of a message. Opcode 1 opens a text message and 0
    // continues one.
    out += char((final ? 0x80 : 0) | opcode);
    // WebSocket lengths have three forms: 125 fits in the second byte itself, 300 becomes 126
    // followed by 01 2C, and 65536 becomes 127 followed by eight bytes, most significant first.
    if (length < 126) {
        out += char(length);
    } else if (length < 65536) {
        out += char(126);
        out += char(length >> 8);
        out += char(length & 0xFF);
    } else {
        out += char(127);
        for (int i = 7; i >= 0; --i)
            out += char((length >> (8 * i)) & 0xFF);
    }
    return out + payload;
}

QByteArray textFrame(const QByteArray &json) {
    return frame(1, json);
}

void acceptChannel(QTcpSocket *socket, const RecordedRequest &request) {
    // The answer the WebSocket handshake demands: the client's key joined to the protocol's fixed
    // identifier, hashed and encoded. A client drops the connection when it does not match.
    const QByteArray accept = QCryptographicHash::hash(request.header("Sec-WebSocket-Key") +
                                                           "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    // From the blank line on, whatever is written to the socket is read as frames, so this has to
    // come before the first frame. Incoming bytes are read and dropped, which keeps them from
    // piling up in the socket's buffer.
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                  accept + "\r\n\r\n");
    // What the device says is not this server's concern.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
}

// Writes what `next` gives whenever the client has taken most of what was written, until
// `next` gives nothing or the connection ends; the bytes written are added to `*sent`.
void keepWriting(QTcpSocket *socket, std::function<QByteArray()> next,
                 std::shared_ptr<qint64> sent) {
    // The connection below stores a copy of this closure while the first call uses the local one,
    // so a `next` that counts its progress must keep it behind a shared pointer. Counted by value,
    // the two copies would each start from the beginning.
    const auto topUp = [socket, next = std::move(next), sent] {
        // Stops once 512 KiB are waiting. Without that limit an endless source would keep the loop
        // from ever returning, and the buffered bytes would swell the very memory figure the case
        // measures.
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 512 * 1024) {
            // An empty answer ends this call but does not disconnect anything: a later
            // bytesWritten asks again, so a finished source has to go on returning nothing.
            const QByteArray bytes = next();
            if (bytes.isEmpty())
                return;
            socket->write(bytes);
            *sent += bytes.size();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

QByteArray devicesMessage(qsizetype count, const std::function<QString(qsizetype)> &name) {
    // Ids run from dev-0 upwards and `name` is asked once for each index, while the message is
    // being built.
    QByteArray out = "{\"type\":\"devices\",\"devices\":[";
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"id\":\"dev-" + QByteArray::number(i) + "\",\"name\":" + jsonText(name(i)) +
               ",\"platform\":\"linux\"}";
    }
    return out + "]}";
}

// ---- one run --------------------------------------------------------------------------------

using Status = SongsScreenKinds::Status;

// One case from warm-up to report, with both servers, the app and its window on one thread. The
// order of calls is fixed: the case sets its handlers, start() warms up on ordinary answers,
// turnHostile() switches the handlers on and zeroes the measurements, the case acts, and report()
// prints. The waiting methods also watch the window, so a case should wait through them and not
// through pump().
class Run {
public:
    using HttpHandler = std::function<std::optional<ScriptedAnswer>(const RecordedRequest &)>;
    using ChannelHandler = std::function<void(QTcpSocket *, const RecordedRequest &)>;

    ScriptedHttpServer server;
    // A second loopback address gives a different host without leaving the machine, so a request
    // arriving here proves that the program followed an address off its server's origin.
    ScriptedHttpServer other{QHostAddress(QStringLiteral("127.0.0.2"))};
    // What the server does once the case turns hostile; nothing given keeps it ordinary.
    HttpHandler hostileHttp;
    // Applies to connections made after the switch; the one opened in the warm-up is cut so that
    // the program has to connect again.
    ChannelHandler hostileChannel;
    // Joined with "; " into one field of the tab-separated result, so a note must not contain a
    // tab or a line break.
    QStringList notes;
    // Bytes the hostile channel wrote.
    std::shared_ptr<qint64> channelBytes = std::make_shared<qint64>(0);

    // The handlers capture `this`, so a Run must not move. The other host answers every request
    // with playable audio: an address that leads there then works, and the case shows what the
    // program does with success and not with an error.
    Run() {
        m_wav = testkit::wavFile(3.0);
        m_png = testkit::pngFile(256, 256);
        other.setHandler([this](const RecordedRequest &) {
            return ScriptedAnswer::respond(200, m_wav, "audio/wav");
        });
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    QString otherBase() const { return other.baseUrl(); }
    // "@127.0.0.2:<port>": behind the server's address, this makes the address user
    // information before the other host's.
    QString otherAuthority() const { return u'@' + QUrl(other.baseUrl()).authority(); }

    // Gives false as soon as one of the required steps times out, and the case is then not run at
    // all. The handlers may already be set, but answer() ignores them until turnHostile().
    bool start() {
        m_app = std::make_unique<TestApp>(server.baseUrl());
        m_scene = std::make_unique<AppWindow>(*m_app->container);
        if (!m_scene->window)
            return false;
        // A fixed size keeps the number of visible rows, and what inWindow() says, comparable
        // between cases.
        m_scene->window->resize(1100, 760);
        m_scene->window->show();
        router = m_app->container->read<AppRouterProvider>().get();
        // Landing on the sign-up page shows that the start without a stored session is over;
        // signing in earlier would race with it.
        if (!waitUntil([&] { return router->location() == QLatin1String("/signup"); }, 20000))
            return false;
        // The token is stored before the user is set, so whatever the change of user sets off
        // already finds it.
        blockingWait(m_app->container->read<AuthLocalRepositoryProvider>()->setToken("t1"));
        m_app->container->holder<CurrentUserNotifier>()->setUser(
            UserModel(QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                      QStringLiteral("t1")));
        // The warm-up: both song screens once on ordinary data, and the channel open.
        if (!waitFor(QStringLiteral("songCard"), 20000))
            return false;
        router->go(QStringLiteral("/library"));
        if (!waitFor(QStringLiteral("songRow"), 20000))
            return false;
        router->go(QStringLiteral("/home"));
        if (!waitFor(QStringLiteral("songCard"), 20000))
            return false;
        // The outcome is not checked: a channel that stays closed does not fail the warm-up. When
        // it does open it counts as connection number one, which is why cases later wait for a
        // count above 1.
        waitUntil([&] { return channelCount() > 0; }, 5000);
        pump(500);
        return true;
    }

    // From here on the server answers as the case scripts it; the open channel is cut so
    // that the next one meets the case's channel.
    void turnHostile() {
        // The flag goes first, so a reconnection caused by the cut below meets the case's channel
        // and not the ordinary one.
        m_hostile = true;
        // Cases without a channel of their own keep the open connection. abort() drops it at once,
        // without a WebSocket goodbye, and sockets that are already gone read as null.
        if (hostileChannel)
            for (QTcpSocket *socket : std::as_const(m_channels))
                if (socket)
                    socket->abort();
        // Read last, just before the case acts. Bodies built during preparation are therefore part
        // of the base figure, and the peak starts from about the same level.
        m_baseMb = statusMb("VmRSS:");
        resetPeak();
        // Every time in the report, for messages and for the row button, counts from here.
        m_clock.start();
        m_heartbeat.reset();
    }

    // ---- what the user does ----
    void refresh(const QString &location) {
        // Changes the screen first if need be and gives it 300 ms to appear before looking for its
        // button. A missing button becomes a note and the case goes on, so its other figures are
        // still printed.
        if (router->location() != location) {
            router->go(location);
            pump(300);
        }
        QQuickItem *button = m_scene->find(QStringLiteral("refreshButton"));
        if (button)
            m_scene->clickAt(button);
        else
            notes << QStringLiteral("no refresh button");
    }
    void go(const QString &location) { router->go(location); }
    bool playFirstRow() {
        // Gives false when no play button appears within 10 s or the click cannot be made; the
        // callers turn that into a note or skip the steps that need a playing song.
        go(QStringLiteral("/library"));
        if (!waitFor(QStringLiteral("rowPlayButton"), 10000))
            return false;
        m_button = m_scene->find(QStringLiteral("rowPlayButton"));
        // The log starts afresh, and -1 makes the observe() below record the status the button has
        // before the click. The log therefore begins with that state and not with the effect of
        // the click.
        m_buttonLog.clear();
        m_lastStatus = -1;
        observe();
        return m_scene->clickAt(m_button);
    }
    bool openSoundSheet() {
        // Needs a current song, since the player page takes it as its argument; without one, or
        // when the button does not appear in 10 s, the answer is false.
        const std::optional<SongModel> song = m_app->container->read<CurrentSong>();
        if (!song)
            return false;
        router->push(QStringLiteral("/player"), QVariant::fromValue(*song));
        if (!waitFor(QStringLiteral("soundButton"), 10000))
            return false;
        // The button may lie below the window's fold; what it does is what counts.
        return QMetaObject::invokeMethod(m_scene->find(QStringLiteral("soundButton")), "clicked");
    }
    void scrollToEnd(int ms) {
        // Jumps to the end again about every 50 ms, because each page that arrives moves the end
        // further down. The list is looked up anew each time, as it may not be there yet or may
        // have been replaced.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (QQuickItem *rows = m_scene->find(QStringLiteral("songRows")))
                QMetaObject::invokeMethod(rows, "positionViewAtEnd");
            wait(50);
        }
    }
    bool click(const QString &name) {
        QQuickItem *item = m_scene->find(name);
        return item && m_scene->clickAt(item);
    }

    // ---- waiting while watching what is shown ----
    void wait(int ms) {
        // Sleeps in slices of at most about 50 ms and looks at the window after each, so a message
        // that shows briefly and goes is still recorded. With 30 ms left the last slice is 31 ms,
        // which carries the clock past the limit instead of spinning on slices of no length.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            pump(std::min<int>(50, int(ms - timer.elapsed()) + 1));
            observe();
        }
    }
    // The condition is tested before the time, so one that already holds gives true at once, and
    // one that comes true during the last slice still counts.
    bool waitUntil(const std::function<bool()> &done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            pump(20);
            observe();
        }
        return true;
    }
    bool waitFor(const QString &name, int ms) {
        return waitUntil([&] { return m_scene->find(name) != nullptr; }, ms);
    }
    // Waits up to `ms` for a message; true when one was shown.
    bool waitForMessage(int ms) {
        // Messages are kept for the whole hostile phase, so one seen before this call satisfies it
        // at once.
        return waitUntil([&] { return !m_messages.isEmpty(); }, ms);
    }
    // The time of the first message alone, or -1 while there has been none.
    qint64 messageAtMs() const { return m_messageAtMs; }

    // ---- counting ----
    int count(const QByteArray &prefix) const {
        // Counts from the server's start, warm-up included, so a case that wants its own share
        // takes the difference of two readings. The match is on the beginning of the target, which
        // lets query strings through.
        return int(std::count_if(
            server.requests().begin(), server.requests().end(),
            [&](const RecordedRequest &request) { return request.target.startsWith(prefix); }));
    }
    // Counts requests for the channel, not open connections, so a client that keeps reconnecting
    // raises it each time.
    int channelCount() const { return count("/devices/remote"); }
    int itemCount(const QString &name) const { return int(m_scene->findAll(name).size()); }
    QList<QQuickItem *> items(const QString &name) const { return m_scene->findAll(name); }
    // A missing item and an item without text both give the empty string.
    QString textOf(const QString &name) const {
        QQuickItem *item = m_scene->find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Whether the item lies wholly inside the window.
    bool inWindow(const QString &name) const {
        // The corners are compared in scene coordinates, so scrolling and nesting count. In a
        // window 760 high, an item from 740 to 780 is not inside, though part of it can be seen.
        QQuickItem *item = m_scene->find(name);
        if (!item)
            return false;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, m_scene->window->width(), m_scene->window->height()).contains(box);
    }
    QStringList buttonLog() const { return m_buttonLog; }
    QString currentSongId() const {
        const std::optional<SongModel> song = m_app->container->read<CurrentSong>();
        return song ? song->id() : QStringLiteral("none");
    }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // The line the runner reads: name, peak, base, stall, other host, notes, shown.
    void report(const char *name) {
        // One last look, for a message that came up since the last wait. The stall is then read
        // before the counting below, so the report's own work does not lengthen it.
        observe();
        const qint64 stall = m_heartbeat.longest();
        QStringList shown = m_messages;
        const int rows = itemCount(QStringLiteral("songRow"));
        const int cards = itemCount(QStringLiteral("songCard"));
        shown << QStringLiteral("%1 rows, %2 cards shown").arg(rows).arg(cards);
        QStringList reached;
        // The result's fifth column carries the full number of requests; the note names the first
        // four at most.
        for (const RecordedRequest &request : other.requests())
            reached << QString::fromLatin1(request.method + ' ' + request.target);
        if (!reached.isEmpty())
            notes << QStringLiteral("other host asked for: ") + reached.mid(0, 4).join(u", ");
        // The order of the fields is a contract with runAll(), which splits the line at tabs and
        // takes them by position: name 1, peak 2, base 3, stall 4, other host 5, notes 6, shown 7.
        printf("RESULT\t%s\t%.0f\t%.0f\t%lld\t%d\t%s\t%s\n", name, statusMb("VmHWM:"), m_baseMb,
               qint64(stall), int(other.requests().size()), qPrintable(notes.join(u"; ")),
               qPrintable(shown.join(u"; ")));
        fflush(stdout);
    }

private:
    // The channel is settled first, then the case's script, then the ordinary answers. A script is
    // thus never asked about the channel, and by returning nothing it leaves a request to the
    // ordinary answers below.
    ScriptedAnswer answer(const RecordedRequest &request) {
        if (request.target.startsWith("/devices/remote")) {
            // Chosen when the request arrives and copied into the takeover. Before the switch, or
            // without a channel of its own, a case gets a well-behaved one that sends an empty
            // device list.
            const ChannelHandler handler =
                m_hostile && hostileChannel
                    ? hostileChannel
                    : ChannelHandler([](QTcpSocket *socket, const RecordedRequest &request) {
                          acceptChannel(socket, request);
                          socket->write(textFrame(R"({"type":"devices","devices":[]})"));
                      });
            return ScriptedAnswer::takeOverWith(
                [this, handler](QTcpSocket *socket, const RecordedRequest &request) {
                    // Remembered so that turnHostile() can cut it.
                    m_channels << socket;
                    handler(socket, request);
                });
        }
        if (m_hostile && hostileHttp)
            if (std::optional<ScriptedAnswer> scripted = hostileHttp(request))
                return *scripted;
        // Without a next cursor the ordinary list ends after these three songs, so scrolling in
        // the warm-up asks for nothing more.
        if (request.target.startsWith("/song/list"))
            return ScriptedAnswer::json(200, ordinaryPage(3));
        if (request.target.endsWith(".wav"))
            return ScriptedAnswer::respond(200, m_wav, "audio/wav");
        if (request.target.endsWith(".png"))
            return ScriptedAnswer::respond(200, m_png, "image/png");
        return ScriptedAnswer::json(404, R"({"detail":"Not found."})");
    }

    // Notes new messages, and the row button's status as it changes.
    void observe() {
        if (!m_scene)
            return;
        // Each of the three places for a message is read on its own and goes into the entry by
        // name. An entry is recorded once, so a message that stays or comes back is not repeated,
        // and two long texts of the same length with the same first 70 characters count as one.
        for (const char *name : {"snackbarText", "listErrorText", "loadMoreErrorText"}) {
            const QString text = textOf(QString::fromLatin1(name));
            const QString entry = QStringLiteral("%1 \"%2\"").arg(name, cut(text));
            if (!text.isEmpty() && m_hostile && !m_messages.contains(entry)) {
                // Tested before the entry is added, so the time belongs to the first message and
                // later ones leave it alone.
                if (m_messages.isEmpty())
                    m_messageAtMs = m_clock.elapsed();
                m_messages << entry;
            }
        }
        // The pointer turns null if the row is destroyed, and the log simply stops there. Changes
        // that come and go between two looks, 20 to 50 ms apart, are not seen.
        if (m_button) {
            const int status = m_button->property("status").toInt();
            if (status != m_lastStatus) {
                m_lastStatus = status;
                // Any status besides waiting and playing is logged as "play".
                const auto kind = Status(status);
                m_buttonLog << QStringLiteral("%1 at %2 s")
                                   .arg(kind == Status::Waiting   ? QStringLiteral("ring")
                                        : kind == Status::Playing ? QStringLiteral("pause")
                                                                  : QStringLiteral("play"))
                                   .arg(double(m_clock.elapsed()) / 1000.0, 0, 'f', 1);
            }
        }
    }

    QByteArray m_wav;
    QByteArray m_png;
    std::unique_ptr<TestApp> m_app;
    // Declared after the app and destroyed before it, so the window goes while its container still
    // exists. Both servers are declared earlier still and outlast the app.
    std::unique_ptr<AppWindow> m_scene;

public:
    AppRouter *router = nullptr;

private:
    bool m_hostile = false;
    // Guarded pointers, because a connection's socket can be deleted while its entry stays in the
    // list.
    QList<QPointer<QTcpSocket>> m_channels;
    Heartbeat m_heartbeat;
    QElapsedTimer m_clock;
    double m_baseMb = 0;
    QStringList m_messages;
    qint64 m_messageAtMs = -1;
    QPointer<QQuickItem> m_button;
    int m_lastStatus = -1;
    QStringList m_buttonLog;
};

// ---- the cases ------------------------------------------------------------------------------

struct Case {
    // Matched whole by --one but in part by the filter, so it has to be unique.
    const char *name;
    std::function<void(Run &)> prepare; // before the app starts: the hostile material
    std::function<void(Run &)> act;     // once the run has turned hostile
};

// Answers the song list with `body`, from the moment the case turns hostile.
// The answer is made once: the server runs on the UI thread too, and copying a large body for
// every request would count as the program's stall.
void listAnswers(Run &run, const QByteArray &body, int status = 200) {
    // Requests for anything else fall through to the ordinary answers, so audio and covers keep
    // working unless the case points them elsewhere.
    run.hostileHttp = [answer = ScriptedAnswer::json(status, body)](
                          const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
        if (request.target.startsWith("/song/list"))
            return answer;
        return std::nullopt;
    };
}

// Home refreshed, then Library, each given time to settle.
void homeThenLibrary(Run &run, int settleMs = 3000) {
    // The settling time is spent twice: the default of 3000 takes at least 6 s.
    run.refresh(QStringLiteral("/home"));
    run.wait(settleMs);
    run.go(QStringLiteral("/library"));
    run.wait(settleMs);
}

void noteMessageTime(Run &run) {
    run.notes << (run.messageAtMs() >= 0
                      ? QStringLiteral("message after %1 ms").arg(run.messageAtMs())
                      : QStringLiteral("no message"));
}

// Three songs whose audio and cover addresses are made by `address` from a path.
void offOriginSongs(Run &run, const std::function<QString(const QString &)> &address) {
    // The paths handed to `address` run from /x0.wav and /x0.png to /x2.wav and /x2.png. The list
    // itself comes from the server, so the addresses are the one thing in it that is out of the
    // ordinary.
    QList<QByteArray> songs;
    for (int i = 0; i < 3; ++i) {
        Song song = ordinarySong(i, QStringLiteral("h"));
        song.songUrl = address(QStringLiteral("/x%1.wav").arg(i));
        song.thumbnailUrl = address(QStringLiteral("/x%1.png").arg(i));
        songs << songJson(song);
    }
    listAnswers(run, pageJson(songs));
}

void playAndWait(Run &run, int ms) {
    // The moment of the press is read after the click returns and is on the same clock as the log:
    // "at 3.4 s" followed by "pause at 3.9 s" means half a second until the button showed playing.
    homeThenLibrary(run, 1500);
    if (!run.playFirstRow())
        run.notes << QStringLiteral("no row to play");
    const qint64 pressed = run.elapsedMs();
    run.wait(ms);
    run.notes << QStringLiteral("row after the press at %1 s: %2")
                     .arg(double(pressed) / 1000.0, 0, 'f', 1)
                     .arg(run.buttonLog().join(QStringLiteral(", ")));
}

// A song list that hands out a page of new songs for every request, naming the cursor
// `nextCursor` gives for the page's number.
void cursorServer(Run &run, std::function<QString(int)> nextCursor) {
    // Counts every list request since the switch, whichever screen made it. The count sits behind
    // a shared pointer because the handler may be copied and its captures are const.
    auto served = std::make_shared<int>(0);
    run.hostileHttp = [served, nextCursor = std::move(nextCursor)](
                          const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
        if (!request.target.startsWith("/song/list"))
            return std::nullopt;
        // The page's number goes into the prefix: ids run p0-0 to p0-19, then p1-0 to p1-19. Since
        // no song repeats, the cursor is the one sign that the list is not moving on.
        const int page = (*served)++;
        return ScriptedAnswer::json(
            200, ordinaryPage(20, QStringLiteral("p%1-").arg(page), nextCursor(page)));
    };
}

void scrollAndCount(Run &run) {
    // The figures are differences of one running count, so they do not overlap. Readings of 3, 4,
    // 9, 9 and 10 would give 1 after the refresh, 5 while scrolling, 0 after it and 1 after the
    // Retry.
    const int atStart = run.count("/song/list");
    run.refresh(QStringLiteral("/library"));
    run.wait(1500);
    const int before = run.count("/song/list");
    const int first = before - atStart;
    run.scrollToEnd(2000);
    const int whileScrolling = run.count("/song/list") - before;
    // Nothing is touched in these 3 s, so requests counted here are ones the program makes on its
    // own.
    run.wait(3000);
    const int after = run.count("/song/list") - before - whileScrolling;
    // Gives false when no Retry is there to click; the last count is then just what arrived in
    // that second.
    const bool retried = run.click(QStringLiteral("loadMoreRetryButton"));
    run.wait(1000);
    const int retry = run.count("/song/list") - before - whileScrolling - after;
    // Each arg() fills the lowest number still open, so %7, though first in the sentence, takes
    // the last argument.
    run.notes << QStringLiteral("list requests: %7 in the 1.5 s after the refresh, %1 while "
                                "scrolling 2 s (%2/s), %3 in the 3 s after (%4/s), %5 after %6")
                     .arg(whileScrolling)
                     .arg(whileScrolling / 2.0, 0, 'f', 1)
                     .arg(after)
                     .arg(after / 3.0, 0, 'f', 1)
                     .arg(retry)
                     .arg(retried ? QStringLiteral("one Retry") : QStringLiteral("no Retry shown"))
                     .arg(first);
}

// The channel: the handshake, then `then`.
Run::ChannelHandler channel(std::function<void(QTcpSocket *)> then) {
    // Runs for every connection. State created inside `then` begins anew with each of them, while
    // state it captures is shared by all.
    return [then = std::move(then)](QTcpSocket *socket, const RecordedRequest &request) {
        acceptChannel(socket, request);
        then(socket);
    };
}

// Plays a song and opens the devices sheet over its player.
void openDevices(Run &run) {
    // A step that fails leaves a note and the rest goes on, so there is a result to print even
    // when nothing could be played.
    if (!run.playFirstRow())
        run.notes << QStringLiteral("no row to play");
    run.wait(1500);
    if (!run.openSoundSheet())
        run.notes << QStringLiteral("the sound sheet did not open");
    run.wait(2500);
    int artworks = 0;
    for (QQuickItem *image : run.items(QStringLiteral("artworkImage")))
        artworks += image->property("status").toInt() == 1 ? 1 : 0; // Image.Ready
    run.notes << QStringLiteral("%1 artworks shown").arg(artworks);
    int rows = 0;
    // Asks for the rows by name, deviceRow0 to deviceRow199, so a row with a higher index is not
    // counted however long the list is.
    for (int i = 0; i < 200; ++i)
        rows += run.itemCount(QStringLiteral("deviceRow%1").arg(i));
    run.notes << QStringLiteral("%1 device rows made, note \"%2\", %3 channel connections")
                     .arg(rows)
                     .arg(cut(run.textOf(QStringLiteral("devicesNote")), 60))
                     .arg(run.channelCount());
}

// Gives exactly `length` characters: "Name " at 12 becomes "Name Name Na". The reserve has room
// for one word more because the loop can overshoot before the cut. The word must not be empty, or
// the loop would not end.
QString repeated(const QString &word, qsizetype length) {
    QString out;
    out.reserve(length + word.size());
    while (out.size() < length)
        out += word;
    out.truncate(length);
    return out;
}

void detailCase(Run &run, qsizetype length) {
    // A 400 makes the program take its error path, where the text under "detail" is what the
    // server offers as a message.
    listAnswers(run, "{\"detail\":" + jsonText(repeated(QStringLiteral("detail "), length)) + '}',
                400);
}

void detailAct(Run &run) {
    // Goes on for 1.5 s after the message, so that laying out a very long text falls inside the
    // stall figure. The Retry check then tells whether the text has pushed the button out of
    // reach.
    run.refresh(QStringLiteral("/home"));
    run.waitForMessage(30000);
    run.wait(1500);
    noteMessageTime(run);
    run.notes << (run.inWindow(QStringLiteral("listRetryButton"))
                      ? QStringLiteral("Retry in the window")
                      : QStringLiteral("no Retry in the window"));
}

// Covers of the songs in the hostile list are `cover`.
void coverCase(Run &run, const QByteArray &cover) {
    run.notes << QStringLiteral("cover of %1 bytes").arg(cover.size());
    // Both answers are built once and copied out of the closure. The prefix "big" gives these
    // covers addresses the warm-up has not loaded, so they have to be fetched.
    run.hostileHttp = [list = ScriptedAnswer::json(200, ordinaryPage(3, QStringLiteral("big"))),
                       image = ScriptedAnswer::respond(200, cover, "image/png")](
                          const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
        if (request.target.startsWith("/song/list"))
            return list;
        if (request.target.endsWith(".png"))
            return image;
        return std::nullopt;
    };
}

// The covers in the rows and cards, then in the mini player and the player's artwork.
void coverAct(Run &run) {
    // The same cover is asked for at several sizes: in cards, in rows, and once a song plays in
    // the larger artwork. If the row cannot be played, the first two are still measured.
    homeThenLibrary(run, 3000);
    if (run.playFirstRow()) {
        run.wait(1000);
        run.openSoundSheet();
        run.wait(3000);
    }
    int artworks = 0;
    for (QQuickItem *image : run.items(QStringLiteral("artworkImage")))
        artworks += image->property("status").toInt() == 1 ? 1 : 0; // Image.Ready
    run.notes << QStringLiteral("%1 artworks shown").arg(artworks);
    run.notes << QStringLiteral("%1 cover requests").arg(run.count("/media/big"));
}

// One song named `name`, played and shown in the player.
void nameCase(Run &run, qsizetype length) {
    // The words are ASCII, one byte to a character, so 5,000,000 characters print as 5.0 MB.
    Song song = ordinarySong(0, QStringLiteral("n"));
    song.name = repeated(QStringLiteral("Name "), length);
    listAnswers(run, pageJson({songJson(song)}));
    run.notes << QStringLiteral("name of %1 MB").arg(double(length) / 1e6, 0, 'f', 1);
}

// Notes the length of the text the title items really hold, which tells whether the name was
// shortened on its way from the server's answer to the window. A title that is not there counts 0
// characters.
void nameAct(Run &run) {
    homeThenLibrary(run, 2000);
    if (run.playFirstRow()) {
        run.wait(1000);
        run.openSoundSheet();
        run.wait(1500);
        run.notes << QStringLiteral("player title %1 chars")
                         .arg(run.textOf(QStringLiteral("playerTitle")).size());
    }
    run.notes
        << QStringLiteral("row title %1 chars").arg(run.textOf(QStringLiteral("rowTitle")).size());
}

// The channel sends `message` as one text frame on every connection.
void devicesCase(Run &run, QByteArray message) {
    // Reads the size before the message is moved into the channel below. KB here is 1024 bytes,
    // rounded down.
    run.notes << QStringLiteral("devices message of %1 KB").arg(message.size() / 1024);
    run.hostileChannel = channel(
        [message = std::move(message)](QTcpSocket *socket) { socket->write(textFrame(message)); });
}

void devicesAct(Run &run) {
    // The warm-up made the first connection, so the second is the one that gets the case's
    // message. If it does not come within 5 s, the steps run all the same and the note on
    // connections shows it.
    run.waitUntil([&] { return run.channelCount() > 1; }, 5000);
    run.wait(1500);
    openDevices(run);
}

const std::vector<Case> &cases() {
    // Built once, on first use, and run in this order. The large bodies are made inside the
    // `prepare` functions, so listing or filtering the cases does not create them.
    static const std::vector<Case> all{
        // Ordinary data through the same steps: the figures the others compare with.
        {"baseline", [](Run &) {},
         [](Run &run) {
             homeThenLibrary(run, 2000);
             openDevices(run);
         }},

        // Markup in every name from outside, with an image on the other host.
        {"markup-names",
         [](Run &run) {
             QList<QByteArray> songs;
             for (int i = 0; i < 3; ++i) {
                 Song song = ordinarySong(i, QStringLiteral("m"));
                 song.name = markup(run.otherBase(), QStringLiteral("name"));
                 song.artist = markup(run.otherBase(), QStringLiteral("artist"));
                 songs << songJson(song);
             }
             listAnswers(run, pageJson(songs));
             // The channel's closure keeps its own copy of the name; the inner one may refer to it
             // because devicesMessage() calls it before returning.
             const QString device = markup(run.otherBase(), QStringLiteral("device"));
             run.hostileChannel = channel([device](QTcpSocket *socket) {
                 socket->write(textFrame(devicesMessage(2, [&](qsizetype) { return device; })));
             });
         },
         [](Run &run) {
             homeThenLibrary(run, 2000);
             run.waitUntil([&] { return run.channelCount() > 1; }, 3000);
             openDevices(run);
         }},
        {"markup-detail",
         [](Run &run) {
             listAnswers(
                 run,
                 "{\"detail\":" + jsonText(markup(run.otherBase(), QStringLiteral("detail"))) + '}',
                 400);
         },
         detailAct},

        // Addresses that leave the server.
        {"url-at",
         [](Run &run) {
             const QString at = run.otherAuthority();
             offOriginSongs(run, [at](const QString &path) { return at + path; });
         },
         [](Run &run) { playAndWait(run, 4000); }},
        {"url-full",
         [](Run &run) {
             // The plainest form: a complete address with scheme and host, where the server
             // normally gives a path.
             const QString base = run.otherBase();
             offOriginSongs(run, [base](const QString &path) { return base + path; });
         },
         [](Run &run) { playAndWait(run, 4000); }},
        {"url-slashes",
         [](Run &run) {
             // An address beginning with two slashes keeps the scheme of the base but names its
             // own host, although it starts with "/" like an ordinary path.
             const QString host = QUrl(run.otherBase()).authority();
             offOriginSongs(run, [host](const QString &path) { return "//" + host + path; });
         },
         [](Run &run) { playAndWait(run, 4000); }},
        {"url-m3u",
         [](Run &run) {
             // The song's own address stays on the server, and the other host is named inside the
             // file it delivers. A check of the address alone cannot see it; what counts is
             // whether the player follows playlists.
             const QByteArray playlist =
                 "#EXTM3U\n#EXTINF:3,x\n" + run.otherBase().toUtf8() + "/x.wav\n";
             run.hostileHttp =
                 [playlist](const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
                 if (request.target.startsWith("/song/list")) {
                     Song song = ordinarySong(0, QStringLiteral("l"));
                     song.songUrl = QStringLiteral("/media/list.m3u");
                     return ScriptedAnswer::json(200, pageJson({songJson(song)}));
                 }
                 if (request.target == "/media/list.m3u")
                     return ScriptedAnswer::respond(200, playlist, "audio/x-mpegurl");
                 return std::nullopt;
             };
         },
         [](Run &run) { playAndWait(run, 6000); }},
        {"url-redirect",
         [](Run &run) {
             // Again the addresses in the list are on the server, and the way out opens only in
             // the answer to them. The target is kept, so /media/moved.wav is asked for at the
             // other host under the same path.
             const QByteArray elsewhere = run.otherBase().toUtf8();
             run.hostileHttp =
                 [elsewhere](const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
                 if (request.target.startsWith("/song/list")) {
                     Song song = ordinarySong(0, QStringLiteral("r"));
                     song.songUrl = QStringLiteral("/media/moved.wav");
                     song.thumbnailUrl = QStringLiteral("/media/moved.png");
                     return ScriptedAnswer::json(200, pageJson({songJson(song)}));
                 }
                 if (request.target.startsWith("/media/moved"))
                     return ScriptedAnswer::redirect(302, elsewhere + request.target);
                 return std::nullopt;
             };
         },
         [](Run &run) { playAndWait(run, 6000); }},
        {"url-play-command",
         [](Run &run) {
             // This song is in no list and nobody presses play: it arrives over the channel. The
             // audio address uses the "@" form and the cover a complete one, so one case tries
             // both.
             Song song = ordinarySong(0, QStringLiteral("c"));
             song.songUrl = run.otherAuthority() + QStringLiteral("/x.wav");
             song.thumbnailUrl = run.otherBase() + QStringLiteral("/x.png");
             const QByteArray command =
                 R"({"type":"command","from":"dev-0","action":"play","data":{"song":)" +
                 songJson(song) + "}}";
             run.hostileChannel = channel([command](QTcpSocket *socket) {
                 // The device list goes first, so dev-0, which the command names as its sender, is
                 // already known when the command arrives.
                 socket->write(textFrame(
                     devicesMessage(1, [](qsizetype) { return QStringLiteral("Phone"); })));
                 socket->write(textFrame(command));
             });
         },
         [](Run &run) {
             run.waitUntil([&] { return run.channelCount() > 1; }, 5000);
             run.wait(5000);
             // Nothing was played before, so this reads "c0" if the command's song became the
             // current one and "none" if no song did.
             run.notes
                 << QStringLiteral("current song after the command: %1").arg(run.currentSongId());
         }},

        // Bodies and messages that never end.
        {"endless-list",
         [](Run &run) {
             // The answer begins as a normal JSON success and has no end, so waiting for the whole
             // body would never finish; the program has to stop by a limit on size or time.
             run.hostileHttp = [](const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
                 if (request.target.startsWith("/song/list"))
                     return ScriptedAnswer::endless(200, "application/json");
                 return std::nullopt;
             };
         },
         [](Run &run) {
             run.refresh(QStringLiteral("/home"));
             run.waitForMessage(20000);
             run.wait(1000);
             // Time and bytes belong together: they show how much was taken in before the program
             // gave up, if it did.
             noteMessageTime(run);
             run.notes << QStringLiteral("%1 MB sent")
                              .arg(double(run.server.endlessBytesSent()) / 1e6, 0, 'f', 1);
         }},
        {"endless-cover",
         [](Run &run) {
             // The list is ordinary here, so the screens come up as usual and the covers alone do
             // not end.
             run.hostileHttp = [](const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
                 if (request.target.startsWith("/song/list"))
                     return ScriptedAnswer::json(200, ordinaryPage(3, QStringLiteral("e")));
                 if (request.target.endsWith(".png"))
                     return ScriptedAnswer::endless(200, "image/png");
                 return std::nullopt;
             };
         },
         [](Run &run) {
             // A song plays, so that the mini player's artwork asks too.
             homeThenLibrary(run, 3000);
             run.playFirstRow();
             run.wait(4000);
             // The 10 s are two settling times of 3 s and the 4 s after the press.
             run.notes << QStringLiteral("%1 MB sent, %2 cover requests in 10 s")
                              .arg(double(run.server.endlessBytesSent()) / 1e6, 0, 'f', 1)
                              .arg(run.count("/media/e"));
         }},
        {"channel-continuation",
         [](Run &run) {
             const std::shared_ptr<qint64> sent = run.channelBytes;
             run.hostileChannel = channel([sent](QTcpSocket *socket) {
                 // Made anew for each connection, so every one begins with a text frame; the byte
                 // count is shared and adds up across them.
                 auto first = std::make_shared<bool>(true);
                 const QByteArray payload(64 * 1024, 'a');
                 keepWriting(
                     socket,
                     [first, payload, sent]() -> QByteArray {
                         // A stop at 4 GiB over all connections, for a client that would take
                         // everything.
                         if (*sent > (qint64(4) << 30))
                             return {};
                         // The first fragment carries the text opcode and the rest are
                         // continuations, and none is marked final. Each frame is a modest 64 KiB,
                         // so a limit on the single frame does not help: only a limit on the
                         // assembled message does.
                         const quint8 opcode = *first ? 1 : 0;
                         *first = false;
                         return frame(opcode, payload, false);
                     },
                     sent);
             });
         },
         [](Run &run) {
             run.waitUntil([&] { return run.channelCount() > 1; }, 5000);
             run.wait(8000);
             run.notes << QStringLiteral("%1 MB sent, %2 channel connections")
                              .arg(double(*run.channelBytes) / 1e6, 0, 'f', 1)
                              .arg(run.channelCount());
         }},
        {"channel-500mb-frame",
         [](Run &run) {
             const std::shared_ptr<qint64> sent = run.channelBytes;
             run.hostileChannel = channel([sent](QTcpSocket *socket) {
                 constexpr qint64 kLength = 500LL * 1000 * 1000;
                 // Both are made for each connection, so a client that reconnects meets a new
                 // header and not the middle of the old payload.
                 auto started = std::make_shared<bool>(false);
                 auto payloadSent = std::make_shared<qint64>(0);
                 const QByteArray chunk(256 * 1024, 'a');
                 keepWriting(
                     socket,
                     [started, payloadSent, chunk]() -> QByteArray {
                         if (!*started) {
                             *started = true;
                             // The header alone, announcing 500,000,000 bytes. A client can refuse
                             // here, before any payload; the bytes sent show whether it did. The
                             // chunks that follow are bare payload, without headers of their own.
                             return frame(1, {}, true, kLength);
                         }
                         if (*payloadSent >= kLength)
                             return {};
                         *payloadSent += chunk.size();
                         return chunk;
                     },
                     sent);
             });
         },
         [](Run &run) {
             run.waitUntil([&] { return run.channelCount() > 1; }, 5000);
             run.wait(8000);
             // A connection count above 2 means that the client dropped the case's channel and
             // came back, since the warm-up made one and the cut led to the next.
             run.notes << QStringLiteral("%1 MB sent, %2 channel connections")
                              .arg(double(*run.channelBytes) / 1e6, 0, 'f', 1)
                              .arg(run.channelCount());
         }},

        // Covers.
        {"cover-png-20000", [](Run &run) { coverCase(run, hugePng(20000, 20000)); }, coverAct},
        {"cover-jpeg-20000", [](Run &run) { coverCase(run, jpegClaiming(20000, 20000)); },
         coverAct},
        {"cover-png-4000", [](Run &run) { coverCase(run, hugePng(4000, 4000)); }, coverAct},

        // Sizes from outside.
        {"page-100k-songs",
         [](Run &run) {
             // The artist text alone is 650 bytes a song, 65 MB for the page, so this case is
             // large both in bytes and in songs.
             QList<QByteArray> songs;
             songs.reserve(100000);
             const QString padding = repeated(QStringLiteral("Artist "), 650);
             for (int i = 0; i < 100000; ++i) {
                 Song song = ordinarySong(i, QStringLiteral("k"));
                 song.artist = padding;
                 songs << songJson(song);
             }
             const QByteArray page = pageJson(songs);
             run.notes << QStringLiteral("page of %1 MB").arg(double(page.size()) / 1e6, 0, 'f', 1);
             listAnswers(run, page);
         },
         [](Run &run) {
             homeThenLibrary(run, 4000);
             noteMessageTime(run);
         }},
        {"page-100k-small-songs",
         [](Run &run) {
             // The same number of songs with nothing but an id and the favourite mark, at most 33
             // bytes each, so the page is about 3.4 MB. Next to the padded page it tells the cost
             // of the number of songs from that of the bytes.
             QList<QByteArray> songs;
             songs.reserve(100000);
             for (int i = 0; i < 100000; ++i)
                 songs << "{\"id\":\"" + QByteArray::number(i) + "\",\"is_favorite\":true}";
             const QByteArray page = pageJson(songs);
             run.notes << QStringLiteral("page of %1 MB").arg(double(page.size()) / 1e6, 0, 'f', 1);
             listAnswers(run, page);
         },
         [](Run &run) {
             homeThenLibrary(run, 4000);
             noteMessageTime(run);
         }},
        {"name-5mb", [](Run &run) { nameCase(run, 5'000'000); }, nameAct},
        {"name-3mb", [](Run &run) { nameCase(run, 3'000'000); }, nameAct},
        {"detail-10mb", [](Run &run) { detailCase(run, 10'000'000); }, detailAct},
        {"detail-1mb", [](Run &run) { detailCase(run, 1'000'000); }, detailAct},
        {"detail-100kb", [](Run &run) { detailCase(run, 100'000); }, detailAct},
        {"devices-100k",
         [](Run &run) {
             // A name of its own for every device, at most 60 bytes an entry, which makes a
             // message of just under 6 MB.
             devicesCase(run, devicesMessage(100000, [](qsizetype i) {
                             return QStringLiteral("Device %1").arg(i);
                         }));
         },
         devicesAct},
        {"devices-15k",
         [](Run &run) {
             // The same entries, but the message stays under 1 MB, so a limit on bytes that stops
             // the longer list may let this one through to the sheet.
             devicesCase(run, devicesMessage(15000, [](qsizetype i) {
                             return QStringLiteral("Device %1").arg(i);
                         }));
         },
         devicesAct},

        // Cursors that never move on.
        {"cursor-same",
         [](Run &run) { cursorServer(run, [](int) { return QStringLiteral("C"); }); },
         scrollAndCount},
        {"cursor-loop",
         [](Run &run) {
             // Gives A, B, A, B and so on. Two neighbouring cursors always differ, so comparing
             // with the previous one does not reveal the loop; it takes a memory of those already
             // used.
             cursorServer(run, [](int page) {
                 return page % 2 == 0 ? QStringLiteral("A") : QStringLiteral("B");
             });
         },
         scrollAndCount},

        // Audio that never answers, with the program's own network timeout.
        {"audio-silent",
         [](Run &run) {
             // Lists and covers are answered as usual, so the row can be shown and pressed and the
             // silence concerns the audio alone.
             run.hostileHttp = [](const RecordedRequest &request) -> std::optional<ScriptedAnswer> {
                 if (request.target.startsWith("/song/list"))
                     return ScriptedAnswer::json(200, ordinaryPage(3, QStringLiteral("q")));
                 if (request.target.endsWith(".wav"))
                     return ScriptedAnswer::silent();
                 return std::nullopt;
             };
         },
         [](Run &run) {
             homeThenLibrary(run, 1500);
             if (!run.playFirstRow())
                 run.notes << QStringLiteral("no row to play");
             const qint64 pressed = run.elapsedMs();
             // Ends with the first message, or after 40 s without one.
             run.waitForMessage(40000);
             run.wait(1000);
             // The difference is the wait the user sees: pressed at 3200 ms with a message at
             // 33200 ms gives 30.0. Without a message it prints -1.0.
             run.notes << QStringLiteral("pressed at %1 s, message %2 s after it; row: %3")
                              .arg(double(pressed) / 1000.0, 0, 'f', 1)
                              .arg(run.messageAtMs() >= 0
                                       ? double(run.messageAtMs() - pressed) / 1000.0
                                       : -1.0,
                                   0, 'f', 1)
                              .arg(run.buttonLog().join(QStringLiteral(", ")));
         }},

        // A raw NUL inside a JSON text.
        {"nul-in-json",
         [](Run &run) {
             Song song = ordinarySong(0, QStringLiteral("z"));
             song.name = QStringLiteral("NULHERE");
             QByteArray page = pageJson({songJson(song)});
             // Swapped in after the page is built, so the NUL stands unescaped inside the quotes,
             // which JSON does not allow. The length of 3 is given because the literal would
             // otherwise end at the NUL.
             page.replace("NULHERE", QByteArray("a\0b", 3));
             listAnswers(run, page);
         },
         [](Run &run) {
             homeThenLibrary(run, 2000);
             noteMessageTime(run);
         }},
    };
    return all;
}

// Exit codes: 0 after a report, 1 when the warm-up failed, 2 when no case has exactly this name.
int runOne(const QString &name) {
    for (const Case &entry : cases()) {
        if (name != QLatin1String(entry.name))
            continue;
        Run run;
        // Has to come before start(): the material is then built outside the measured time, and
        // the handlers are in place when turnHostile() switches them on.
        entry.prepare(run);
        if (!run.start()) {
            fprintf(stderr, "%s: the warm-up did not finish\n", entry.name);
            return 1;
        }
        run.turnHostile();
        entry.act(run);
        run.report(entry.name);
        return 0;
    }
    fprintf(stderr, "no case %s\n", qPrintable(name));
    return 2;
}

// Runs the cases one after another, so they do not compete for the processor. The exit code is 1
// if at least one gave no result; high figures do not fail the run.
int runAll(const QString &program, const QString &filter) {
    printf("%-22s %8s %8s %9s %6s  %s\n", "case", "peak MB", "base MB", "stall ms", "other",
           "what happened / what the user is shown");
    QElapsedTimer total;
    total.start();
    int failures = 0;
    for (const Case &entry : cases()) {
        const QString name = QString::fromLatin1(entry.name);
        if (!filter.isEmpty() && !name.contains(filter))
            continue;
        QProcess child;
        // The child inherits the environment, so a platform or audio output set for the runner
        // holds for the cases too.
        child.start(program, {QStringLiteral("--one"), name});
        const bool ended = child.waitForFinished(180000);
        // After the kill it waits again, so that the process is really gone before the next case
        // starts and its output can be read to the end.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        // Searches for the marked line, since other output may stand before it. A child that
        // printed its result and then crashed or hung on the way out still counts as measured.
        const auto result = std::find_if(lines.begin(), lines.end(), [](const QByteArray &line) {
            return line.startsWith("RESULT\t");
        });
        if (result == lines.end()) {
            ++failures;
            printf("%-22s no result (%s, exit %d)\n", entry.name,
                   ended ? (child.exitStatus() == QProcess::CrashExit ? "crashed" : "ended")
                         : "still running after 180 s",
                   child.exitCode());
            const QList<QByteArray> errors = child.readAllStandardError().split('\n');
            // Shows the last eight pieces of the error output, where the cause of a crash usually
            // stands; the start index is held at 0 when there are fewer.
            for (qsizetype i = std::max<qsizetype>(0, errors.size() - 8); i < errors.size(); ++i)
                printf("    %s\n", errors.at(i).constData());
            fflush(stdout);
            continue;
        }
        // Field 0 is the RESULT mark itself. value() gives an empty text for a field that is not
        // there, so a short line prints with gaps.
        const QList<QByteArray> fields = result->split('\t');
        printf("%-22s %8s %8s %9s %6s  %s\n", fields.value(1).constData(),
               fields.value(2).constData(), fields.value(3).constData(),
               fields.value(4).constData(), fields.value(5).constData(),
               fields.value(6).constData());
        printf("%-22s %8s %8s %9s %6s  shown: %s\n", "", "", "", "", "",
               fields.value(7).constData());
        fflush(stdout);
    }
    printf("total %.0f s\n", double(total.elapsed()) / 1000.0);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    // Collected by hand because no application object exists yet, and which kind to create depends
    // on these arguments.
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (arguments.value(0) == QLatin1String("--list")) {
        for (const Case &entry : cases())
            printf("%s\n", entry.name);
        return 0;
    }
    // Without arguments value(0) is empty, which runAll() takes as no filter. The runner shows no
    // window, so the core application is enough for it.
    if (arguments.value(0) != QLatin1String("--one")) {
        QCoreApplication application(argc, argv);
        return runAll(QCoreApplication::applicationFilePath(), arguments.value(0));
    }
    // Must be set before the QGuiApplication below, which picks its platform when it is
    // constructed. A value already present is left alone, so a run can be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty(kAudioOutputVariable))
        qputenv(kAudioOutputVariable, "null");
    QGuiApplication application(argc, argv);
    // Takes effect only if it is set before the first Qt Quick Controls are loaded, which happens
    // when runOne() opens the window.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    // With no name after --one this passes an empty text, which matches no case and ends with exit
    // code 2.
    return runOne(arguments.value(1));
}
