#include "MainForm.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <limits>
#include <map>

TFPrinc *FPrinc = nullptr;

namespace {

// The window icon, read only when the platform asks for a size of it. The
// first image read makes Qt scan and load every image-format plugin, which
// costs more than the rest of the window's start; the offscreen platform
// never asks, the others ask when the native window is made.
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
    static constexpr std::array cotes{16, 24, 32, 48, 64, 128, 256};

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

TFPrinc::TFPrinc(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFPrinc>())
{
    ui->setupUi(this);
    setWindowIcon(iconeProgramme());

    ui->resultat->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // QLineEdit cuts at 32767 characters by default; a parameter is taken whole.
    for (QLineEdit *champ : {ui->ip, ui->port, ui->nomBase, ui->nomUtilisateur, ui->motDePasse})
        champ->setMaxLength(std::numeric_limits<int>::max());
    placerLibelles();

    // A coarse timer may fire early; libpq must never be polled sooner than
    // 200 ms after the previous step.
    cadence.setTimerType(Qt::PreciseTimer);
    cadence.setSingleShot(true);
    cadence.setInterval(200);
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
// gives, each label is sized to its text, keeps its right edge six pixels
// left of its field and stays centred on the field's line.
void TFPrinc::placerLibelles()
{
    const std::pair<QLabel *, QLineEdit *> paires[] = {
        {ui->Label1, ui->ip},
        {ui->Label2, ui->port},
        {ui->Label3, ui->nomBase},
        {ui->Label4, ui->nomUtilisateur},
        {ui->Label5, ui->motDePasse},
    };
    for (const auto &[libelle, champ] : paires) {
        const QSize voulue = libelle->sizeHint();
        const int droite = champ->x() - 6;
        const int haut = champ->y() + (champ->height() - voulue.height()) / 2;
        libelle->setGeometry(droite - voulue.width(), haut, voulue.width(), voulue.height());
    }
}

void TFPrinc::closeEvent(QCloseEvent *event)
{
    // Closing abandons a running test: the handle is released and nothing
    // more is written.
    cadence.stop();
    terminerTest();
    event->accept();
}
