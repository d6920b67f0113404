#include "MainForm.h"
#include "ui_MainForm.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

int dernierEtat = -1;

namespace {

const QString masque = QStringLiteral("********");

// Whether libpq can take the next step without blocking: PQconnectPoll called
// before its socket is ready waits inside libpq, and with it the whole window.
bool socketPret(int socket, PostgresPollingStatusType attente)
{
    if (attente != PGRES_POLLING_READING && attente != PGRES_POLLING_WRITING)
        return true;
    // Without a socket there is nothing to wait for; libpq reports why.
    if (socket < 0)
        return true;
#ifdef _WIN32
    WSAPOLLFD guet{};
    guet.fd = static_cast<SOCKET>(socket);
    guet.events = attente == PGRES_POLLING_READING ? POLLRDNORM : POLLWRNORM;
    return WSAPoll(&guet, 1, 0) != 0;
#else
    pollfd guet{};
    guet.fd = socket;
    guet.events = attente == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    // An error or a hang-up counts as ready: PQconnectPoll then reports it.
    return poll(&guet, 1, 0) != 0;
#endif
}

QString messageEtat(int etat)
{
    switch (etat) {
    case CONNECTION_STARTED:
        return QStringLiteral("Connexion en cours...");
    case CONNECTION_MADE:
        return QStringLiteral("Connecté au serveur...");
    case CONNECTION_AWAITING_RESPONSE:
        return QStringLiteral("Attente d'une réponse du serveur...");
    case CONNECTION_AUTH_OK:
        return QStringLiteral("Authentification reçue ; attente de la fin du lancement du moteur...");
    case CONNECTION_SETENV:
        return QStringLiteral("Négociation des paramétrages de l'environnement...");
    default:
        return QStringLiteral("Connexion...");
    }
}

} // namespace

QString TFPrinc::chaineConnexion(bool masquer) const
{
    // Values go in exactly as typed: how libpq reads them is libpq's rule.
    return QStringLiteral("hostaddr=") + ui->ip->text()
         + QStringLiteral(" port=") + ui->port->text()
         + QStringLiteral(" dbname=") + ui->nomBase->text()
         + QStringLiteral(" user=") + ui->nomUtilisateur->text()
         + QStringLiteral(" password=") + (masquer ? masque : ui->motDePasse->text());
}

void TFPrinc::testerClick()
{
    // One test at a time: the button is disabled, and a call from elsewhere
    // while a handle is open is refused as well.
    if (connexion)
        return;
    ui->tester->setEnabled(false);
    ecrireJournal(QStringLiteral("Chaine de connexion : ") + chaineConnexion(true), clBlack);
    demarrerConnexion();
}

void TFPrinc::demarrerConnexion()
{
    {
        const QByteArray chaine = chaineConnexion(false).toLocal8Bit();
        connexion = PQconnectStart(chaine.constData());
    }
    if (!connexion) {
        ecrireJournal(QStringLiteral("Impossible d'allouer une structure PGconn."), clRed);
        ecrireJournal(QString::fromLocal8Bit(PQerrorMessage(connexion)), clRed);
        terminerTest();
        return;
    }
    if (PQstatus(connexion) == CONNECTION_BAD) {
        ecrireJournal(QStringLiteral("La connexion a échouée."), clRed);
        terminerTest();
        return;
    }
    attente = PGRES_POLLING_WRITING;
    cadence.start();
}

// One beat of the poll loop, 200 ms after the previous one ended.
void TFPrinc::sonder()
{
    afficherEtat();
    if (!socketPret(PQsocket(connexion), attente)) {
        cadence.start();
        return;
    }
    attente = PQconnectPoll(connexion);
    if (attente == PGRES_POLLING_FAILED || attente == PGRES_POLLING_OK) {
        conclure(attente);
        return;
    }
    cadence.start();
}

void TFPrinc::conclure(PostgresPollingStatusType resultat)
{
    if (resultat == PGRES_POLLING_OK) {
        ecrireJournal(QStringLiteral("La connexion est établie."), clGreen);
    } else {
        ecrireJournal(QStringLiteral("La connexion a échoué."), clRed);
        ecrireJournal(QString::fromLocal8Bit(PQerrorMessage(connexion)), clRed);
    }
    terminerTest();
}

void TFPrinc::terminerTest()
{
    // PQfinish accepts a null handle, which the failed allocation leaves.
    PQfinish(connexion);
    connexion = nullptr;
    ui->tester->setEnabled(true);
}

void TFPrinc::afficherEtat()
{
    const int etat = PQstatus(connexion);
    if (etat == dernierEtat)
        return;
    dernierEtat = etat;
    ecrireJournal(messageEtat(etat), clMaroon);
}
