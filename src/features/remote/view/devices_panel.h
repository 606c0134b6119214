#pragma once

#include "core/state/subscription.h"
#include "features/remote/model/remote_device.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

// One place to play on, as the devices panel lists it.
struct DeviceRow {
    QString icon; // a glyph name of the icon font
    QString name;
    QString subtitle;
    std::optional<QString> deviceId; // none: this device
    bool selected = false;

    bool operator==(const DeviceRow &) const = default;
};

struct DevicesPanelContent {
    QList<DeviceRow> rows;
    QString note; // empty: no note

    bool operator==(const DevicesPanelContent &) const = default;
};

// The icon of a platform word: phones, computers, the web, and a generic glyph for the rest.
QString deviceIcon(const QString &platform);

// This device first, then the account's other devices in the server's order, the row of
// the controlled device (or of this device while it plays itself) selected, and the note
// that explains an empty list.
DevicesPanelContent devicesPanelContent(const RemoteConnectionState &connection,
                                        const std::optional<QString> &controlled,
                                        const QString &hostName);

class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by DevicesPanelState")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { GlyphRole = Qt::UserRole + 1, NameRole, SubtitleRole, DeviceIdRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DeviceRow> &rows() const { return m_rows; }
    // Rows that only change their selection are updated in place, so a focused row keeps focus.
    void setRows(const QList<DeviceRow> &rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<DeviceRow> m_rows;
};

// What the devices panel shows, followed from the device channel and the choice of the
// controlled device; a tap hands the row's device to playback transfer.
class DevicesPanelState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ostrel::DeviceListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
public:
    using QObject::QObject;
    void classBegin() override {}
    void componentComplete() override;

    DeviceListModel *rows() { return &m_rows; }
    QString note() const { return m_note; }

    // Moves playback to the row's device; the new selection shows once the choice changed.
    Q_INVOKABLE void choose(int row);

Q_SIGNALS:
    void noteChanged();

private:
    void update();

    class StateContainer *m_container = nullptr;
    DeviceListModel m_rows;
    QString m_note;
    Subscription m_connection;
    Subscription m_output;
};

} // namespace ostrel
