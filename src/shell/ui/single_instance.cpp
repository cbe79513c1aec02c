/*
 * Keeps one workstation per user over a local socket. A starting copy first tries to connect and
 * send a show line; only when nobody answers does it listen. Each line that later arrives and
 * begins with that word raises showRequested.
 */
#include "shell/ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {
const QByteArray kShow = "show\n";
}

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultName()
{
    // The user id makes the name per user, so copies run by different users never find each other.
    return QStringLiteral("TConvOperatorForm-%1").arg(getuid());
}

bool TSingleInstance::AskRunningCopyToShow(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return false;  // nobody listens (or a stale name of a crashed copy)
    socket.write(kShow);
    // Waiting here lets the line leave before the socket closes, since there is no event loop yet
    // to send it.
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A crashed copy leaves its socket file: nobody answered on it, so it
        // is taken over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Compared without the newline. The connection is closed after the first read
                // whatever it held.
                if (s->readAll().startsWith(kShow.trimmed()))
                    emit showRequested();
                s->disconnectFromServer();
            });
            // Each accepted socket deletes itself once disconnected, so none stays with the
            // server.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}
