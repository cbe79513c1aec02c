#pragma once
// One workstation per user: the first copy listens on a per-user local
// socket; a later copy finds it there, asks it to show its window and ends.
// A socket name left behind by a copy that crashed is taken over.
#include <QObject>
#include <QString>

class QLocalServer;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's name (default: per user).
    explicit TSingleInstance(const QString& name = DefaultName(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString DefaultName();

    // True when a running copy answered and was asked to show its window.
    bool AskRunningCopyToShow(int timeoutMs = 1000) const;
    // Starts listening; false when the name cannot be taken.
    bool Listen();

signals:
    // A later copy asked this one to show its window.
    void showRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};
