#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

class QDBusPendingCallWatcher;

// The program's one notice on the desktop, through the freedesktop
// notification service on the session bus. Every call is asynchronous: the
// window thread never waits on the bus, and a service that is absent, slow or
// failing only means that no notice shows.
class DesktopNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotice)

public:
    struct Action
    {
        QString key;
        QString label;
    };
    struct Content
    {
        QString summary;
        QString body; // plain text: escaped where the service reads markup
        QList<Action> actions;
        bool urgent = false; // stays until it is closed, urgency critical
    };

    explicit DesktopNotice(const QDBusConnection &bus, QObject *parent = nullptr);

    // Shows the notice, or replaces the one shown.
    void show(const Content &content);
    void close();
    bool isShown() const { return m_id != 0 || m_pending; }
    // The service's capabilities, once it has told them ("actions", "body-markup"...).
    QStringList capabilities() const { return m_capabilities; }

signals:
    // A button (or the notice itself: "default") was pressed on the notice shown.
    void actionInvoked(const QString &key);

private slots:
    void onActionInvoked(uint id, const QString &key);
    void onClosed(uint id, uint reason);

private:
    void send(const Content &content);
    void onShown(QDBusPendingCallWatcher *reply);

    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_capabilitiesKnown = false;
    uint m_id = 0;
    // A Notify under way: what comes meanwhile waits for its id.
    bool m_pending = false;
    bool m_closeWhenShown = false;
    std::optional<Content> m_next;
};
