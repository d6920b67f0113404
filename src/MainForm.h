#pragma once

#include <QColor>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <libpq-fe.h>

#include <memory>

namespace Ui { class TFPrinc; }

// The log colours, as the named colours of the log's legend.
inline const QColor clBlack{0, 0, 0};
inline const QColor clMaroon{128, 0, 0};
inline const QColor clRed{255, 0, 0};
inline const QColor clGreen{0, 128, 0};

// The program's one window: the five connection parameters, the two buttons,
// the result log, and during a test the libpq handle.
class TFPrinc : public QWidget
{
    Q_OBJECT

public:
    explicit TFPrinc(QWidget *parent = nullptr);
    ~TFPrinc() override;

    QString chaineConnexion(bool masquer) const;
    void ecrireJournal(const QString &message, const QColor &couleur);
    void afficherEtat();

    void testerClick();
    void EffacerClick();

    bool testEnCours() const { return connexion != nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void placerControles();
    void chargerReglages();
    void demarrerConnexion();
    void sonder();
    void relancerCadence();
    void conclure(PostgresPollingStatusType resultat);
    void terminerTest();
    void desactiverTester();
    void reactiverTester();

    std::unique_ptr<Ui::TFPrinc> ui;
    PGconn *connexion = nullptr;
    // What the previous libpq call asked to wait for before the next poll.
    PostgresPollingStatusType attente = PGRES_POLLING_WRITING;
    QTimer cadence;
    // When the next poll may come, on the monotonic clock: a Windows timer
    // can fire a little before its interval.
    QDeadlineTimer prochainSondage;
    // Whether "Tester" had the focus when the running test began, and where
    // Qt moved it when the button was disabled under it.
    bool focusARendre = false;
    QPointer<QWidget> focusDeplace;
};

extern TFPrinc *FPrinc;
extern int dernierEtat;
