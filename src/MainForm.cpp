#include "MainForm.h"
#include "ui_MainForm.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <array>
#include <limits>
#include <map>

TFPrinc *FPrinc = nullptr;

namespace {

// The window icon, read only when the platform asks for a size of it. The
// first image read makes Qt scan and load every image-format plugin, which
// costs more than the rest of the window's start; the offscreen platform
// never asks.
// Only the sizes of a title bar and a task switcher are offered: on X11 the
// platform turns every size offered into the window's icon property, and the
// installed icon theme already has the large ones for the desktop entry.
class IconeDifferee : public QIconEngine
{
public:
    QPixmap pixmap(const QSize &taille, QIcon::Mode, QIcon::State) override
    {
        const int cote = coteAdapte(std::min(taille.width(), taille.height()));
        QPixmap &image = images[cote];
        if (image.isNull())
            image.load(QStringLiteral(":/icones/tarvel-%1.png").arg(cote), "PNG");
        return image;
    }

    void paint(QPainter *peintre, const QRect &cadre, QIcon::Mode mode, QIcon::State etat) override
    {
        peintre->drawPixmap(cadre, pixmap(cadre.size(), mode, etat));
    }

    QSize actualSize(const QSize &taille, QIcon::Mode, QIcon::State) override
    {
        const int cote = coteAdapte(std::min(taille.width(), taille.height()));
        return {cote, cote};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> tailles;
        for (int cote : cotes)
            tailles.append({cote, cote});
        return tailles;
    }

    QIconEngine *clone() const override { return new IconeDifferee(*this); }

private:
    static constexpr std::array cotes{16, 24, 32, 48};

    // The smallest drawing that covers the size asked, or the largest one.
    static int coteAdapte(int voulu)
    {
        for (int cote : cotes) {
            if (cote >= voulu)
                return cote;
        }
        return cotes.back();
    }

    std::map<int, QPixmap> images;
};

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares a global function.
static QIcon iconeProgramme()
{
    // The icons live in a static library, whose resources nothing else pulls in.
    Q_INIT_RESOURCE(tarvel);
    return QIcon(new IconeDifferee);
}

namespace {

// Gives the window its icon once its first frame is painted: on X11 setting
// it decodes the icon and sends it to the server at once, which the title bar
// can wait for and the first frame should not.
class IconeApresPremiereImage : public QObject
{
public:
    explicit IconeApresPremiereImage(QWidget &fenetre) : QObject(&fenetre), fenetre(fenetre)
    {
        fenetre.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *objet, QEvent *evenement) override
    {
        if (objet == &fenetre && evenement->type() == QEvent::Paint) {
            fenetre.removeEventFilter(this);
            // Queued: the frame being painted is flushed first.
            QMetaObject::invokeMethod(
                &fenetre, [&fenetre = fenetre] { fenetre.setWindowIcon(iconeProgramme()); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWidget &fenetre;
};

// The log is drawn in its own colours, whatever the desktop's scheme: its
// four line colours were chosen for a white page, and on a dark base the
// black and the maroon could not be read.
void garderCouleursDuJournal(QTextEdit &journal)
{
    QPalette couleurs = journal.palette();
    couleurs.setColor(QPalette::Base, Qt::white);
    couleurs.setColor(QPalette::Text, Qt::black);
    journal.setPalette(couleurs);
}

// Assistive technology meets the window as a window named by its caption; a
// plain QWidget would be exposed as an anonymous pane inside the application.
QAccessibleInterface *interfaceDeFenetre(const QString &, QObject *objet)
{
    auto *fenetre = qobject_cast<TFPrinc *>(objet);
    return fenetre ? new QAccessibleWidget(fenetre, QAccessible::Window) : nullptr;
}

std::array<std::pair<QLabel *, QLineEdit *>, 5> rangees(const Ui::TFPrinc &ui)
{
    return {{{ui.Label1, ui.ip},
             {ui.Label2, ui.port},
             {ui.Label3, ui.nomBase},
             {ui.Label4, ui.nomUtilisateur},
             {ui.Label5, ui.motDePasse}}};
}

int cadre(const QWidget &controle)
{
    return controle.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &controle);
}

// What a field or a button needs to show a line of its text: the line and
// the frame the style draws around it.
int hauteurDeLigne(const QWidget &controle)
{
    return controle.fontMetrics().height() + 2 * cadre(controle);
}

// A field keeps a margin of its own inside the frame, above and below its
// text (QLineEdit's, one pixel): without it an accented capital loses its
// top row.
int hauteurDeChamp(const QLineEdit &champ)
{
    constexpr int margeInterne = 1;
    return hauteurDeLigne(champ) + 2 * margeInterne;
}

int largeurDeLegende(const QPushButton &bouton)
{
    return bouton.fontMetrics().horizontalAdvance(bouton.text())
         + bouton.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &bouton) + 2 * cadre(bouton);
}

// The factor by which the stored places must grow for every text to fit its
// control: 1 as long as the font fits them.
double echelleNecessaire(const Ui::TFPrinc &ui, int droiteLibelles)
{
    double echelle = 1;
    const auto tenir = [&echelle](int besoin, int place) {
        echelle = std::max(echelle, static_cast<double>(besoin) / place);
    };
    const int pas = ui.port->y() - ui.ip->y();
    for (const auto &[libelle, champ] : rangees(ui)) {
        tenir(libelle->sizeHint().width(), droiteLibelles);
        tenir(libelle->sizeHint().height(), pas);
        tenir(hauteurDeChamp(*champ), champ->height());
    }
    for (const QPushButton *bouton : {ui.tester, ui.Effacer}) {
        tenir(hauteurDeLigne(*bouton), bouton->height());
        tenir(largeurDeLegende(*bouton), bouton->width());
    }
    return echelle;
}

// The whole form grows by one factor, as a form scaled to its font: places,
// sizes, the panel's height, the log's margins and the window's first size.
void agrandir(QWidget &fenetre, Ui::TFPrinc &ui, double echelle)
{
    const auto fois = [echelle](int valeur) { return qRound(valeur * echelle); };
    for (QWidget *controle : ui.Panel1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect place = controle->geometry();
        controle->setGeometry(fois(place.x()), fois(place.y()), fois(place.width()), fois(place.height()));
    }
    ui.Panel1->setFixedHeight(fois(ui.Panel1->height()));
    const QMargins marges = ui.marge->contentsMargins();
    ui.marge->setContentsMargins(fois(marges.left()), fois(marges.top()), fois(marges.right()),
                                 fois(marges.bottom()));
    fenetre.resize(fois(fenetre.width()), fois(fenetre.height()));
}

// Each label sized to its text, its right edge on the common line, centred
// on its field's line.
void placerLibelles(const Ui::TFPrinc &ui, int droite)
{
    for (const auto &[libelle, champ] : rangees(ui)) {
        const QSize voulue = libelle->sizeHint();
        const int haut = champ->y() + (champ->height() - voulue.height()) / 2;
        libelle->setGeometry(droite - voulue.width(), haut, voulue.width(), voulue.height());
    }
}

} // namespace

TFPrinc::TFPrinc(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFPrinc>())
{
    // Before anything asks for the window's interface, which Qt then keeps.
    QAccessible::installFactory(interfaceDeFenetre);
    ui->setupUi(this);
    new IconeApresPremiereImage(*this);

    ui->resultat->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    garderCouleursDuJournal(*ui->resultat);
    // QLineEdit cuts at 32767 characters by default; a parameter is taken whole.
    for (QLineEdit *champ : {ui->ip, ui->port, ui->nomBase, ui->nomUtilisateur, ui->motDePasse})
        champ->setMaxLength(std::numeric_limits<int>::max());
    placerControles();

    // A coarse timer may fire early; libpq must never be polled sooner than
    // 200 ms after the previous step.
    cadence.setTimerType(Qt::PreciseTimer);
    cadence.setSingleShot(true);
    connect(&cadence, &QTimer::timeout, this, &TFPrinc::sonder);

    connect(ui->tester, &QPushButton::clicked, this, &TFPrinc::testerClick);
    connect(ui->Effacer, &QPushButton::clicked, this, &TFPrinc::EffacerClick);

    // The log comes first in the tab order and has the focus when the window
    // is first activated, whatever the platform's own choice would be.
    ui->resultat->setFocus(Qt::OtherFocusReason);

    chargerReglages();
}

TFPrinc::~TFPrinc()
{
    // A window destroyed without being closed still owes libpq its handle.
    PQfinish(connexion);
}

// The stored places suit an 8-point Tahoma. With whatever font the platform
// gives, they stay as stored while every text fits, and grow together when
// one would be cut. Each label is sized to its text, keeps its right edge six
// pixels (scaled) left of its field and stays centred on the field's line.
void TFPrinc::placerControles()
{
    ensurePolished();
    const int droiteLibelles = ui->ip->x() - 6;
    const double echelle = echelleNecessaire(*ui, droiteLibelles);
    if (echelle > 1)
        agrandir(*this, *ui, echelle);
    placerLibelles(*ui, qRound(droiteLibelles * echelle));
}

// Disabling "Tester" under the focus makes Qt move the focus on to
// "Effacer", where a second Space, meant to test again, would clear the log.
// The focus is given back at the end of the test, unless the user has moved
// it meanwhile; a test started with the focus elsewhere does not take it.
void TFPrinc::desactiverTester()
{
    focusARendre = focusWidget() == ui->tester;
    ui->tester->setEnabled(false);
    focusDeplace = focusWidget();
}

void TFPrinc::reactiverTester()
{
    ui->tester->setEnabled(true);
    if (focusARendre && focusWidget() == focusDeplace)
        ui->tester->setFocus(Qt::OtherFocusReason);
    focusARendre = false;
}

void TFPrinc::closeEvent(QCloseEvent *event)
{
    // Closing abandons a running test: the handle is released and nothing
    // more is written, nor is the focus moved under a screen reader while
    // the window goes.
    cadence.stop();
    focusARendre = false;
    terminerTest();
    event->accept();
}
