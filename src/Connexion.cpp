#include "MainForm.h"
#include "SocketPret.h"
#include "ui_MainForm.h"

#include <algorithm>

int dernierEtat = -1;

namespace {

const QString masque = QStringLiteral("********");

// libpq reads a key=value string by rules of its own. It skips the blanks
// after an equals sign, so a value written as nothing takes the next key for
// its value: an empty user would make "password=..." the user name, sent to
// the server and printed in its answer and its log. A backslash escapes the
// character after it, and a value that opens with a quote runs to the
// closing quote. The helpers below write each field so that libpq reads it
// as typed; a value that needs none of this is written unchanged.

// What libpq's parser counts as a blank.
bool blancPourLibpq(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

QString echapper(const QString &texte)
{
    QString echappe;
    echappe.reserve(texte.size());
    for (const QChar c : texte) {
        if (c == u'\\' || c == u'\'')
            echappe += u'\\';
        echappe += c;
    }
    return echappe;
}

// In the four visible fields a blank still ends the value, and what follows
// reads as a further key, which the echo shows. Blanks alone would let the
// next key in as the value; libpq skips them anyway, so the value is empty.
QString valeurVisible(const QString &texte)
{
    if (std::all_of(texte.begin(), texte.end(), blancPourLibpq))
        return QStringLiteral("''");
    return echapper(texte);
}

// A blank in the password is part of it: a passphrase is one value, and a
// further key typed there could never be checked, since the echo masks it.
QString valeurSecrete(const QString &texte)
{
    if (texte.isEmpty())
        return QStringLiteral("''");
    if (std::any_of(texte.begin(), texte.end(), blancPourLibpq))
        return u'\'' + echapper(texte) + u'\'';
    return echapper(texte);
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
    // The echo is the same composition: only the password's value differs.
    return QStringLiteral("hostaddr=") + valeurVisible(ui->ip->text())
         + QStringLiteral(" port=") + valeurVisible(ui->port->text())
         + QStringLiteral(" dbname=") + valeurVisible(ui->nomBase->text())
         + QStringLiteral(" user=") + valeurVisible(ui->nomUtilisateur->text())
         + QStringLiteral(" password=") + (masquer ? masque : valeurSecrete(ui->motDePasse->text()));
}

void TFPrinc::testerClick()
{
    // One test at a time: the button is disabled, and a call from elsewhere
    // while a handle is open is refused as well.
    if (connexion)
        return;
    desactiverTester();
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
    relancerCadence();
}

void TFPrinc::relancerCadence()
{
    constexpr int intervalle = 200;
    prochainSondage = QDeadlineTimer(intervalle, Qt::PreciseTimer);
    cadence.start(intervalle);
}

// One beat of the poll loop, 200 ms after the previous one ended.
void TFPrinc::sonder()
{
    // Windows' timers may fire up to a tick early, as the monotonic clock
    // counts: the beat waits out what is left.
    if (const qint64 reste = prochainSondage.remainingTimeNSecs(); reste > 0) {
        cadence.start(int((reste + 999999) / 1000000));
        return;
    }
    afficherEtat();
    if (!socketPret(PQsocket(connexion), attente)) {
        relancerCadence();
        return;
    }
    attente = PQconnectPoll(connexion);
    if (attente == PGRES_POLLING_FAILED || attente == PGRES_POLLING_OK) {
        conclure(attente);
        return;
    }
    relancerCadence();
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
    reactiverTester();
}

void TFPrinc::afficherEtat()
{
    const int etat = PQstatus(connexion);
    if (etat == dernierEtat)
        return;
    dernierEtat = etat;
    ecrireJournal(messageEtat(etat), clMaroon);
}
