#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ostrel::testkit {

// A real ostrel-server on a free loopback port with its own data folder. It runs
// while the object exists; the one way tests and benchmarks start a server.
class LocalServer {
public:
    struct Options {
        bool demo = false;
        int demoSongs = 0; // 0: the server's default
        QStringList extraArguments;
        // The server's descriptor limits (soft, hard); 0 keeps what the test has.
        quint64 openFilesSoftLimit = 0;
        quint64 openFilesHardLimit = 0;
    };

    LocalServer();
    explicit LocalServer(Options options);
    // A server started with these extra command-line arguments.
    explicit LocalServer(QStringList extraArguments);
    ~LocalServer();

    // Runs another build of the server (a benchmark compares builds); call before start.
    void setProgram(const QString &path) { m_program = path; }
    // Serves an existing data folder instead of a fresh temporary one; call before start.
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }

    // Starts the server and waits until it listens; false (see errorText) otherwise.
    bool start();
    // The same on a given port, for a program whose server address was fixed when it was built.
    bool startOnPort(quint16 port) { return launch(port); }
    // SIGTERM, then the exit code (-1 when it had to be killed or crashed).
    int stop();
    // Stops and starts again on the same port with the same data.
    bool restart();

    bool isRunning() const;
    QString baseUrl() const { return m_baseUrl; }
    quint16 port() const { return m_port; }
    QString dataFolder() const { return m_dataFolder; }
    QString errorText() const { return m_error; }
    // The "Listening on ..." line and everything the server printed so far.
    QString listenLine() const { return m_listenLine; }
    QByteArray standardOutput() const { return m_output; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // Resident memory of the server process in KB (Linux), 0 when unknown.
    qint64 residentKb() const;
    // How far the resident memory has grown over `beforeKb` once it stops growing (by less
    // than 512 KB over 1.5 s), or as soon as the growth passes `limitKb`; at most 60 s.
    qint64 settledGrowthKb(qint64 beforeKb, qint64 limitKb) const;

    static QString binaryPath();

private:
    bool launch(quint16 port);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_ownData;
    QString m_dataFolder;
    QString m_program;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_listenLine;
    QByteArray m_output;
    QString m_error;
    quint16 m_port = 0;
    int m_exitCode = 0;
};

} // namespace ostrel::testkit
