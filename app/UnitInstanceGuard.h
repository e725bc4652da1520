#pragma once
// Single running instance: a start-up lock serialises simultaneous starts,
// and a local server owned by the running instance takes the command line
// of later starts and brings its window to the front.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// The program's fixed identifier: it names the lock and the server whatever
// the running file is called.
inline const QString kInstanceIdentifier = QStringLiteral("BRILOKelvanta.exe");

// Receives hand-offs of later starts; lives as long as the process.
class TUniqueInstanceServer : public QObject {
    Q_OBJECT
public:
    static TUniqueInstanceServer *Instance();
    bool IsListening() const;

Q_SIGNALS:
    // Parameters of the other start; the running instance does not use them.
    void OtherInstance(int count, const QStringList &parameters);

private:
    friend int CheckSingleInstance(const QString &identifier);
    explicit TUniqueInstanceServer(QObject *parent = nullptr);
    bool Listen(const QString &fullName, QString &error);
    void OnNewConnection();
    QLocalServer *server_ = nullptr;
};

// 0: no other instance runs, go on (this process now serves the id);
// 1: the running instance took the hand-off; 2: gave up (lock held for 5 s,
// or the running instance did not answer within 3 s).
// Throws std::runtime_error when the guard itself fails.
int CheckSingleInstance(const QString &identifier);

// Hand-off payload: parameter count, then each parameter followed by CR.
QByteArray BuildHandOffMessage(const QStringList &parameters);
bool ParseHandOffMessage(const QByteArray &data, int &count, QStringList &parameters);

// Folder of the lock and the server socket (the user's runtime folder);
// tests point it elsewhere.
QString InstanceRuntimeFolder();
void SetInstanceRuntimeFolderOverride(const QString &folder);
// Stops serving (tests; the program keeps it to the end).
void StopUniqueInstanceServer();
