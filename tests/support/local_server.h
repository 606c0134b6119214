#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ostrel::testing {

// A real ostrel-server on a free loopback port with its own temporary data
// folder. It runs while the object exists.
class LocalServer {
public:
    struct Options {
        bool demo = false;
        int demoSongs = 0; // 0: the server's default
        QStringList extraArguments;
    };

    LocalServer();
    explicit LocalServer(Options options);
    ~LocalServer();

    // Starts the server and waits until it listens; false (with a test failure message) otherwise.
    bool start();
    void stop();
    // Stops and starts again on the same port with the same data.
    bool restart();

    bool isRunning() const;
    QString baseUrl() const { return m_baseUrl; }
    QString dataFolder() const { return m_data.path(); }
    int port() const { return m_port; }
    QString errorText() const { return m_error; }

    static QString binaryPath();

private:
    bool launch(int port);

    Options m_options;
    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_error;
    int m_port = 0;
};

} // namespace ostrel::testing
