// The real window at a display scale (125 %, 150 %...): the same form in
// logical pixels as at 100 %, grown by the scale on the screen, and every
// caption, label and field text drawn whole. The scale is the display's, set
// from outside: QT_SCALE_FACTOR on Linux, Windows' DPI under Wine; the scale
// expected comes in TARVEL_ECHELLE.
//
// A letter cut by the text renderer, or by a control's edge that falls
// between two pixels, loses rows or columns of ink that the same text has at
// 100 %: the window as the screen shows it is compared with the window drawn
// by the same widgets at 100 % into an image, each control's ink grown by the
// scale.

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"
#include "Places.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <memory>

using outils::controle;

namespace {

// What the fields hold: letters with ascenders and descenders, accents, a
// masked password.
const std::pair<const char *, const char *> textesDesChamps[] = {{"ip", "192.0.2.10"},
                                                                 {"port", "5432"},
                                                                 {"nomBase", "comptabilite"},
                                                                 {"nomUtilisateur", "Éloïse_jgpq"},
                                                                 {"motDePasse", "s3cret"}};

// The rows and columns of a control's text in an image of the window, in
// the image's pixels; the text is drawn in pure red, and a pixel counts where
// red clearly outweighs the rest, so that frames, grey or blue, do not.
struct Encre
{
    double haut = 0, bas = 0, gauche = 0, droite = 0; // bas, droite excluded
    bool vide() const { return bas <= haut || droite <= gauche; }
    Encre fois(double s) const { return {haut * s, bas * s, gauche * s, droite * s}; }
};

Encre encreRouge(const QImage &image, const QRect &zone)
{
    const QRect dedans = zone & image.rect();
    Encre encre{double(dedans.bottom() + 1), double(dedans.top()), double(dedans.right() + 1), double(dedans.left())};
    for (int y = dedans.top(); y <= dedans.bottom(); ++y) {
        for (int x = dedans.left(); x <= dedans.right(); ++x) {
            const QColor couleur = image.pixelColor(x, y);
            if (couleur.red() - std::max(couleur.green(), couleur.blue()) > 64) {
                encre.haut = std::min(encre.haut, double(y));
                encre.bas = std::max(encre.bas, double(y + 1));
                encre.gauche = std::min(encre.gauche, double(x));
                encre.droite = std::max(encre.droite, double(x + 1));
            }
        }
    }
    return encre;
}

// Draws the control's text in red until destroyed.
class EnRouge
{
public:
    explicit EnRouge(QWidget &controle) : controle(controle), avant(controle.palette())
    {
        QPalette palette = avant;
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(role, Qt::red);
        controle.setPalette(palette);
    }
    ~EnRouge() { controle.setPalette(avant); }
    EnRouge(const EnRouge &) = delete;
    EnRouge &operator=(const EnRouge &) = delete;

private:
    QWidget &controle;
    const QPalette avant;
};

// The window as the screen shows it, in device pixels, once what it has to
// paint is painted.
QImage aLEcran(QWidget &fenetre)
{
    fenetre.repaint();
    QCoreApplication::processEvents();
    return fenetre.screen()->grabWindow(fenetre.winId()).toImage();
}

// The window drawn by the same widgets at 100 %.
QImage aCentPourCent(QWidget &fenetre)
{
    QImage image(fenetre.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    fenetre.render(&image);
    return image;
}

QString decrire(const Encre &encre)
{
    return QStringLiteral("rows %1-%2, columns %3-%4").arg(encre.haut).arg(encre.bas).arg(encre.gauche).arg(encre.droite);
}

} // namespace

class TstEchelle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void echelle();
    void disposition_data();
    void disposition();
    void tailleALEcran();
    void lettresEntieres_data();
    void lettresEntieres();

private:
    std::unique_ptr<TFPrinc> f;
    qreal attendue = 1;
};

void TstEchelle::initTestCase()
{
    outils::environnementPgPropre();
    QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvel.ini")));
    bool lue = false;
    attendue = qEnvironmentVariable("TARVEL_ECHELLE").toDouble(&lue);
    QVERIFY2(lue && attendue > 0, "TARVEL_ECHELLE names the display's scale");
    // A style asked for and not found falls back to the default one
    // silently: the rows that force one prove nothing unless it is there.
    const QString style = qEnvironmentVariable("TARVEL_STYLE");
    if (!style.isEmpty())
        QCOMPARE(QApplication::style()->name(), style);
    f = std::make_unique<TFPrinc>();
    FPrinc = f.get();
    for (const auto &[nom, texte] : textesDesChamps)
        controle(*f, nom)->setText(QString::fromUtf8(texte));
    // Shown, not activated: an X server without a window manager gives no
    // focus, and none is needed to draw.
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
}

void TstEchelle::cleanupTestCase()
{
    FPrinc = nullptr;
    f.reset();
}

// The platform gives the window the display's scale: the other checks would
// prove nothing at another.
void TstEchelle::echelle()
{
    QVERIFY2(qFuzzyCompare(f->devicePixelRatio(), attendue),
             qPrintable(QStringLiteral("device pixel ratio %1, display scale %2").arg(f->devicePixelRatio()).arg(attendue)));
}

void TstEchelle::disposition_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QRect>("place");
    QTest::newRow("fenêtre") << QString() << QRect(QPoint(), outils::tailleEnregistree);
    for (const outils::PlaceEnregistree &controle : outils::placesEnregistrees)
        QTest::newRow(controle.ligne) << QString::fromLatin1(controle.nom) << controle.place;
}

// In logical pixels the form is the one of 100 %: the scale enlarges it on
// the screen, it does not lay it out again.
void TstEchelle::disposition()
{
    QFETCH(QString, nom);
    QFETCH(QRect, place);
    if (nom.isEmpty())
        QCOMPARE(QRect(QPoint(), f->size()), place);
    else
        QCOMPARE(controle<QWidget>(*f, nom.toLatin1().constData())->geometry(), place);
}

// On the screen the window takes its logical size times the scale, to the
// rounding of a pixel.
void TstEchelle::tailleALEcran()
{
    const QPixmap ecran = f->screen()->grabWindow(f->winId());
    const QSize attendueEnPixels = f->size() * attendue;
    const QSize obtenue = ecran.size();
    QVERIFY2(qAbs(obtenue.width() - attendueEnPixels.width()) <= 1
                 && qAbs(obtenue.height() - attendueEnPixels.height()) <= 1,
             qPrintable(QStringLiteral("%1x%2 device pixels on the screen, %3x%4 expected")
                            .arg(obtenue.width()).arg(obtenue.height())
                            .arg(attendueEnPixels.width()).arg(attendueEnPixels.height())));
}

void TstEchelle::lettresEntieres_data()
{
    QTest::addColumn<QString>("nom");
    QTest::newRow("libellé Adresse IP") << "Label1";
    QTest::newRow("libellé Port") << "Label2";
    QTest::newRow("libellé Nom de la base") << "Label3";
    QTest::newRow("libellé Nom d'utilisateur") << "Label4";
    QTest::newRow("libellé Mot de passe") << "Label5";
    QTest::newRow("champ adresse") << "ip";
    QTest::newRow("champ port") << "port";
    QTest::newRow("champ base: comptabilite") << "nomBase";
    QTest::newRow("champ utilisateur: Éloïse_jgpq") << "nomUtilisateur";
    QTest::newRow("champ mot de passe, masqué") << "motDePasse";
    QTest::newRow("bouton Tester") << "tester";
    QTest::newRow("bouton Effacer") << "Effacer";
}

// Every letter whole, as the screen shows it: the text's ink at the
// display's scale reaches as high and as low, and spreads as wide, as at
// 100 %, grown by the scale. Measured on the whole window, where each
// control is drawn at its own place, whole pixels or not at that scale.
void TstEchelle::lettresEntieres()
{
    // Under Wine, GDI may draw a face's letters past the black box it
    // reports for them, and the letters Qt draws from it are then cut by
    // GDI, not by Qt; the run says so after showing it without Qt.
    if (qEnvironmentVariableIsSet("TARVEL_GDI_COUPE"))
        QSKIP(qPrintable(qEnvironmentVariable("TARVEL_GDI_COUPE")));
    QFETCH(QString, nom);
    auto *widget = controle<QWidget>(*f, nom.toLatin1().constData());
    const EnRouge rouge(*widget);

    const double s = attendue;
    const QRect place(widget->mapTo(f.get(), QPoint()), widget->size());
    const QImage ecran = aLEcran(*f);
    // A pixel of slack around the control's place at the scale, which
    // rounding may shift by less than one.
    const QRect placeEcran(int(std::floor(place.x() * s)) - 1, int(std::floor(place.y() * s)) - 1,
                           int(std::ceil(place.width() * s)) + 2, int(std::ceil(place.height() * s)) + 2);
    const Encre vue = encreRouge(ecran, placeEcran);
    const Encre reference = encreRouge(aCentPourCent(*f), place);
    QVERIFY(!reference.vide());
    QVERIFY(!vue.vide());

    // The reference grown by the scale, give or take one pixel of 100 % (the
    // scale's pixels): at another size the face's hinting, or under GDI
    // another bitmap of the face, draws each letter a little differently, and
    // a centred text may start a pixel further, at each end. A cut letter
    // loses more: a descender, an ascender's top.
    const Encre attendu = reference.fois(s);
    const double jeu = s;
    const QString ecart = QStringLiteral("%1 at the scale %2; %3 at 100 %, %4 at the scale")
                              .arg(decrire(vue)).arg(s).arg(decrire(reference)).arg(decrire(attendu));
#ifdef Q_OS_WIN
    // Under Wine 10, with Qt 6.8's windowsvista style, the database field's
    // text starts a pixel of the scale lower than the rule allows at 200 %
    // and at 150 % with ClearType (the other fields' stay within it): found
    // when the Windows build moved to Qt 6.8, its cause not yet known. The
    // row expects it, and fails the day it no longer happens.
    const bool lissageClearType = qEnvironmentVariable("TARVEL_LISSAGE") == QLatin1String("cleartype");
    if (nom == QLatin1String("nomBase") && QApplication::style()->name() == QLatin1String("windowsvista")
        && (qFuzzyCompare(s, 2.0) || (qFuzzyCompare(s, 1.5) && lissageClearType)))
        QEXPECT_FAIL("", "the database field's text a pixel lower under Qt 6.8 at this scale", Continue);
#endif
    QVERIFY2(vue.haut <= attendu.haut + jeu, qPrintable(QStringLiteral("top cut: ") + ecart));
    QVERIFY2(vue.bas >= attendu.bas - jeu, qPrintable(QStringLiteral("bottom cut: ") + ecart));
    QVERIFY2(vue.droite - vue.gauche >= attendu.droite - attendu.gauche - 2 * jeu,
             qPrintable(QStringLiteral("narrower: ") + ecart));
    qDebug("%s", qPrintable(ecart));
}

int main(int argc, char *argv[])
{
    // The program's own application object: the window at a display scale is
    // the program's, whatever it sets up before its window.
    Application application(argc, argv);
    TstEchelle suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_echelle.moc"
