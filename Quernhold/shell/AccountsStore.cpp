#include "AccountsStore.h"

AccountsStore::AccountsStore(QObject *parent) : QObject(parent) {}

void AccountsStore::launch()
{
    ++m_launchCount;
    m_phase = Phase::signedOut;
    emit phaseChanged();
}

QString AccountsStore::phaseName() const
{
    switch (m_phase) {
    case Phase::signedOut:
        return QStringLiteral("signedOut");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::launching:
        break;
    }
    return QStringLiteral("launching");
}
