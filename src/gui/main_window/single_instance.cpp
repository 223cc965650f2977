#include "gui/main_window/single_instance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <unistd.h>

#include "core/foundation/paths.h"

namespace
{
    constexpr auto activateMessage = "activate\n";
}

SingleInstance::SingleInstance(const QString &settingsFile, QObject *parent)
    : QObject(parent)
{
    const QByteArray key = QCryptographicHash::hash(settingsFile.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_name = QStringLiteral("kalimbara-%1-%2").arg(getuid()).arg(QString::fromLatin1(key));
    // Beside the settings file, in the user's own folder: nobody else can
    // take or block it.
    Paths::makePrivateFolder(QFileInfo(settingsFile).absolutePath());
    m_lock = std::make_unique<QLockFile>(settingsFile + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    // A lock left by a copy that died is found stale and taken over.
    if (m_lock->tryLock(0))
        return listen();
    // The copy holding it may not listen yet: ask for a few seconds.
    QElapsedTimer waited;
    waited.start();
    while (!activatePreviousInstance() && waited.elapsed() < 5000)
        QThread::msleep(50);
    return false;
}

bool SingleInstance::activatePreviousInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(activateMessage);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only this user may knock.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
    {
        // Holding the lock, this is the only live copy: a socket still there
        // was left by one that crashed.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return true; // the one copy still, only not reachable by later ones
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
        {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("activate"))
                    emit activationRequested();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}
