#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The owner of every signed-in account, made once for the whole run. Its phase
// tells the main window what to show. Until accounts can be registered there
// is none to open, so a launch ends signed out.
class AccountsStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // "launching", "signedOut" or "ready" (QML cannot name lower-case enumerators).
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)

public:
    enum class Phase { launching, signedOut, ready };
    Q_ENUM(Phase)

    explicit AccountsStore(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    // Opens the registered accounts and moves the phase away from launching.
    void launch();
    // How many launches ran (the main window's start task runs one at most).
    int launchCount() const { return m_launchCount; }

signals:
    void phaseChanged();

private:
    Phase m_phase = Phase::launching;
    int m_launchCount = 0;
};
