#pragma once

#include <QTcpServer>

// A loopback TCP port that nothing listens on: a connection there is refused.
inline quint16 refusingLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
