// The main window as the user meets it: places, fonts, the log's colours
// under any scheme, masking, resizing, the settings file, and errors shown in
// a box. The real program, started and closed from outside, is in
// tst_programme_x11; keyboard use and what a screen reader reads are in
// tst_accessibilite_postgres.

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"
#include "Places.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

using outils::controle;
using outils::PlaceEnregistree;
using outils::placesEnregistrees;
using outils::tailleEnregistree;

namespace {

// Every control of the panel, whose place must never move.
const char *const controlesDuPanneau[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "ip", "port",
                                          "nomBase", "nomUtilisateur", "motDePasse", "tester", "Effacer"};

// Each label with its field, top to bottom.
const std::pair<const char *, const char *> rangeesDuPanneau[] = {
    {"Label1", "ip"}, {"Label2", "port"}, {"Label3", "nomBase"}, {"Label4", "nomUtilisateur"}, {"Label5", "motDePasse"}};

const QColor couleursDesLignes[] = {clBlack, clMaroon, clRed, clGreen};

// As qt6ct's "darker" scheme: light text on a dark base.
QPalette paletteSombre()
{
    QPalette sombre(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
    sombre.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    sombre.setColor(QPalette::Text, Qt::white);
    sombre.setColor(QPalette::WindowText, Qt::white);
    sombre.setColor(QPalette::ButtonText, Qt::white);
    return sombre;
}

// Relative luminance and contrast ratio, as WCAG defines them.
double luminance(const QColor &couleur)
{
    const auto lineaire = [](float c) { return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lineaire(couleur.redF()) + 0.7152 * lineaire(couleur.greenF())
         + 0.0722 * lineaire(couleur.blueF());
}

double contraste(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of the control's text the user sees: the text is drawn in
// pure red, and a pixel counts where red clearly outweighs the rest, so that
// frames, grey or blue, do not.
qsizetype encre(QWidget &controle)
{
    QPalette palette = controle.palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(role, Qt::red);
    controle.setPalette(palette);
    const QImage image = controle.grab().toImage();
    qsizetype pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor couleur = image.pixelColor(x, y);
            if (couleur.red() - std::max(couleur.green(), couleur.blue()) > 64)
                ++pixels;
        }
    }
    return pixels;
}

// Whether the whole text shows at the control's place: as much of it as when
// the control has room to spare. A field scrolls a long text sideways, so it
// is given more height only.
bool texteEntier(QWidget &controle, bool enLargeur)
{
    const QSize place = controle.size();
    const qsizetype vue = encre(controle);
    controle.resize(enLargeur ? place.width() * 3 : place.width(), place.height() * 3);
    const qsizetype entiere = encre(controle);
    controle.resize(place);
    if (vue > 0 && vue == entiere)
        return true;
    qWarning("%s: %lld pixels of text at %dx%d, %lld with room to spare", qPrintable(controle.objectName()),
             static_cast<long long>(vue), place.width(), place.height(), static_cast<long long>(entiere));
    return false;
}

QString cheminReglages()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvel.ini"));
}

} // namespace

class TstFenetre : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fenetre();
    void controles_data();
    void controles();
    void libelles_data();
    void libelles();
    void polices();
    void couleursDuJournal_data();
    void couleursDuJournal();
    void tailleDePolice_data();
    void tailleDePolice();
    void icone_data();
    void icone();
    void masqueDuMotDePasse();
    void champsSansLimite_data();
    void champsSansLimite();
    void agrandissement_data();
    void agrandissement();
    void aucuneTailleMinimale();
    void maximisation();
    void reglagesAuDemarrage();
    void fermetureTermineLaBoucle();
    void exceptionDansUnGestionnaire_data();
    void exceptionDansUnGestionnaire();

private:
    void refaireFenetre();

    std::unique_ptr<TFPrinc> f;
    QPalette paletteInitiale;
    QFont policeInitiale;
};

void TstFenetre::initTestCase()
{
    outils::environnementPgPropre();
    // A file left by an interrupted run would fill the fields.
    QFile::remove(cheminReglages());
    paletteInitiale = QApplication::palette();
    policeInitiale = QApplication::font();
}

void TstFenetre::init()
{
    f = std::make_unique<TFPrinc>();
    FPrinc = f.get();
}

void TstFenetre::cleanup()
{
    FPrinc = nullptr;
    f.reset();
    QFile::remove(cheminReglages());
    QApplication::setPalette(paletteInitiale);
    QApplication::setFont(policeInitiale);
}

// A window built under the application's present palette and font.
void TstFenetre::refaireFenetre()
{
    FPrinc = nullptr;
    f = std::make_unique<TFPrinc>();
    FPrinc = f.get();
}

void TstFenetre::fenetre()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QCOMPARE(f->windowTitle(), outils::titre);
    QCOMPARE(f->size(), tailleEnregistree);
    QVERIFY(f->isWindow());
    // The platform's own frame: sizeable, minimise, maximise, close.
    QVERIFY(!f->windowFlags().testFlag(Qt::CustomizeWindowHint));
    QCOMPARE(f->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
}

void TstFenetre::icone_data()
{
    QTest::addColumn<int>("demande");
    QTest::addColumn<int>("obtenu");
    QTest::newRow("barre de titre") << 16 << 16;
    QTest::newRow("entre deux dessins") << 40 << 48;
    QTest::newRow("plus grand que tout") << 512 << 48;
}

// The icon comes after the first frame, with the sizes of a title bar and a
// task switcher, each read only when asked for.
void TstFenetre::icone()
{
    QFETCH(int, demande);
    QFETCH(int, obtenu);
    QVERIFY(!f->testAttribute(Qt::WA_SetWindowIcon));
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    QTRY_VERIFY(f->testAttribute(Qt::WA_SetWindowIcon));

    const QIcon icone = f->windowIcon();
    QCOMPARE(icone.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));
    const QPixmap image = icone.pixmap(QSize(demande, demande));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(obtenu, obtenu));
    QVERIFY(image.hasAlpha());
}

void TstFenetre::controles_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("classe");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("texte");

    for (const PlaceEnregistree &controle : placesEnregistrees) {
        QTest::newRow(controle.ligne) << QString::fromLatin1(controle.nom) << QString::fromLatin1(controle.classe)
                                      << controle.place << QString::fromLatin1(controle.texte);
    }
}

void TstFenetre::controles()
{
    QFETCH(QString, nom);
    QFETCH(QString, classe);
    QFETCH(QRect, place);
    QFETCH(QString, texte);

    QVERIFY(outils::montrerEtActiver(*f));
    auto *widget = controle<QWidget>(*f, nom.toLatin1().constData());
    QVERIFY(widget->inherits(classe.toLatin1().constData()));
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->geometry(), place);
    if (auto *champ = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(champ->text(), texte);
        QCOMPARE(champ->parentWidget()->objectName(), QStringLiteral("Panel1"));
    } else if (auto *bouton = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(bouton->text(), texte);
        QCOMPARE(bouton->parentWidget()->objectName(), QStringLiteral("Panel1"));
        QVERIFY(!bouton->isDefault());
        QVERIFY(!bouton->autoDefault());
    } else if (auto *journal = qobject_cast<QTextEdit *>(widget)) {
        QVERIFY(journal->toPlainText().isEmpty());
        QVERIFY(journal->tabChangesFocus());
        QVERIFY(!journal->isReadOnly());
    }
}

void TstFenetre::libelles_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("champ");
    QTest::addColumn<QString>("texte");

    QTest::newRow("adresse") << "Label1" << "ip" << "Adresse IP :";
    QTest::newRow("port") << "Label2" << "port" << "Port :";
    QTest::newRow("base") << "Label3" << "nomBase" << "Nom de la base :";
    QTest::newRow("utilisateur") << "Label4" << "nomUtilisateur" << "Nom d'utilisateur :";
    QTest::newRow("mot de passe") << "Label5" << "motDePasse" << "Mot de passe :";
}

void TstFenetre::libelles()
{
    QFETCH(QString, nom);
    QFETCH(QString, champ);
    QFETCH(QString, texte);

    QVERIFY(outils::montrerEtActiver(*f));
    auto *libelle = controle<QLabel>(*f, nom.toLatin1().constData());
    auto *edition = controle(*f, champ.toLatin1().constData());
    QCOMPARE(libelle->text(), texte);
    QCOMPARE(libelle->buddy(), edition);
    QVERIFY(libelle->alignment().testFlag(Qt::AlignRight));

    const QRect place = libelle->geometry();
    QCOMPARE(place.x() + place.width(), 242);
    // Centred on the field's line: the two centres at most half a pixel apart.
    QVERIFY2(qAbs((2 * place.y() + place.height()) - (2 * edition->y() + edition->height())) <= 1,
             qPrintable(QStringLiteral("label %1, field %2").arg(place.y()).arg(edition->y())));
    // Nothing of the text is cut, whatever the platform's font.
    QVERIFY(place.width() >= libelle->fontMetrics().horizontalAdvance(texte));
    QVERIFY(place.height() >= libelle->fontMetrics().height());
    QVERIFY(place.x() >= 0);
}

void TstFenetre::polices()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QCOMPARE(f->font(), QApplication::font());
    for (const char *nom : controlesDuPanneau)
        QVERIFY2(controle<QWidget>(*f, nom)->font() == f->font(), nom);

    const QFont fixe = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont journal = outils::journal(*f)->font();
    QCOMPARE(journal.family(), fixe.family());
    QCOMPARE(journal.pointSizeF(), fixe.pointSizeF());
    // What the log needs of it: columns that line up. Some monospaced faces
    // (Noto Sans Mono) are not flagged fixed-pitch by fontconfig, so the
    // advances are compared rather than the flag.
    const QFontMetrics mesures(journal);
    QCOMPARE(mesures.horizontalAdvance(QLatin1Char('i')), mesures.horizontalAdvance(QLatin1Char('M')));
    QCOMPARE(mesures.horizontalAdvance(QLatin1Char('.')), mesures.horizontalAdvance(QLatin1Char('W')));
}

void TstFenetre::couleursDuJournal_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("apresAffichage");
    QTest::newRow("claire") << QApplication::palette() << false;
    QTest::newRow("sombre") << paletteSombre() << false;
    QTest::newRow("sombre après l'affichage") << paletteSombre() << true;
}

// The log keeps its white page and black text whatever the desktop's scheme,
// so that its four colours stay legible; the rest of the window follows the
// scheme.
void TstFenetre::couleursDuJournal()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, apresAffichage);
    if (!apresAffichage) {
        QApplication::setPalette(palette);
        refaireFenetre();
    }
    QVERIFY(outils::montrerEtActiver(*f));
    if (apresAffichage)
        QApplication::setPalette(palette);
    for (const QColor &couleur : couleursDesLignes)
        f->ecrireJournal(couleur.name(), couleur);

    // The scheme has reached the window: a field takes its base.
    QTRY_COMPARE(controle(*f, "ip")->palette().color(QPalette::Base), palette.color(QPalette::Base));
    const QTextEdit *journal = outils::journal(*f);
    for (QPalette::ColorGroup groupe : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(journal->palette().color(groupe, QPalette::Base), QColor(Qt::white));
        QCOMPARE(journal->palette().color(groupe, QPalette::Text), QColor(Qt::black));
    }

    // The page as drawn, below the lines.
    const QImage page = journal->viewport()->grab().toImage();
    const QColor fond = page.pixelColor(page.width() / 2, page.height() - 2);
    QCOMPARE(fond, QColor(Qt::white));
    QList<QColor> vues, ecrites;
    for (const QColor &couleur : couleursDesLignes) {
        // Quoted to one decimal, as contrasts are: red on white is 3.998:1.
        QVERIFY2(qRound(contraste(couleur, fond) * 10) >= 40,
                 qPrintable(QStringLiteral("%1 on %2: %3:1").arg(couleur.name(), fond.name()).arg(contraste(couleur, fond))));
        ecrites.append(couleur);
    }
    for (const outils::Ligne &ligne : outils::lignes(*journal))
        vues.append(ligne.couleur);
    QCOMPARE(vues, ecrites);
}

void TstFenetre::tailleDePolice_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("police de la plateforme") << 0;
    QTest::newRow("12 points") << 12;
    QTest::newRow("18 points") << 18;
    QTest::newRow("24 points") << 24;
}

// Whatever the desktop's font, every text fits its control, rows and
// labels keep apart, the first size shows the panel and some of the log, and
// the form keeps the stored proportions.
void TstFenetre::tailleDePolice()
{
    QFETCH(int, points);
    if (points > 0) {
        QFont police = QApplication::font();
        police.setPointSize(points);
        QApplication::setFont(police);
        refaireFenetre();
    }
    QVERIFY(outils::montrerEtActiver(*f));

    QStringList coupes;
    QList<QRect> rangees;
    for (const auto &[nomLibelle, nomChamp] : rangeesDuPanneau) {
        auto *libelle = controle<QLabel>(*f, nomLibelle);
        auto *champ = controle(*f, nomChamp);
        // Capitals with accents and letters with descenders: the height a
        // line of typed text takes.
        champ->setText(QStringLiteral("ÉÂÇjgpq|"));
        if (!texteEntier(*libelle, true))
            coupes.append(QLatin1String(nomLibelle));
        if (!texteEntier(*champ, false))
            coupes.append(QLatin1String(nomChamp));
        QVERIFY2(libelle->x() >= 0, nomLibelle);
        QVERIFY2(libelle->geometry().right() < champ->x(), nomLibelle);
        rangees.append(libelle->geometry().united(champ->geometry()));
    }
    for (const char *nom : {"tester", "Effacer"}) {
        if (!texteEntier(*controle<QPushButton>(*f, nom), true))
            coupes.append(QLatin1String(nom));
    }
    QCOMPARE(coupes, QStringList());
    rangees.append(controle<QWidget>(*f, "tester")->geometry().united(controle<QWidget>(*f, "Effacer")->geometry()));
    for (qsizetype i = 1; i < rangees.size(); ++i)
        QVERIFY2(rangees[i - 1].bottom() < rangees[i].top(), qPrintable(QStringLiteral("row %1").arg(i)));

    const auto *panneau = controle<QWidget>(*f, "Panel1");
    for (const char *nom : controlesDuPanneau)
        QVERIFY2(panneau->rect().contains(controle<QWidget>(*f, nom)->geometry()), nom);
    const QTextEdit *journal = outils::journal(*f);
    QVERIFY(f->rect().contains(panneau->geometry()));
    QVERIFY(f->rect().contains(journal->geometry()));
    QVERIFY(journal->y() >= panneau->geometry().bottom());
    QVERIFY(journal->viewport()->height() >= journal->fontMetrics().lineSpacing());

    // One factor for the whole form, to the rounding of each value.
    const double echelle = f->width() / double(tailleEnregistree.width());
    QVERIFY(echelle >= 1);
    QVERIFY(qAbs(f->height() - tailleEnregistree.height() * echelle) <= 1);
    for (const PlaceEnregistree &stockee : placesEnregistrees) {
        const QRect place = controle<QWidget>(*f, stockee.nom)->geometry();
        const QRect attendue = stockee.place;
        const bool proportionnee = qAbs(place.x() - attendue.x() * echelle) <= 2
                                && qAbs(place.y() - attendue.y() * echelle) <= 2
                                && qAbs(place.width() - attendue.width() * echelle) <= 2
                                && qAbs(place.height() - attendue.height() * echelle) <= 2;
        QVERIFY2(proportionnee, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, factor %6")
                                               .arg(QLatin1String(stockee.nom))
                                               .arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())
                                               .arg(echelle)));
    }
}

void TstFenetre::masqueDuMotDePasse()
{
    QVERIFY(outils::montrerEtActiver(*f));
    const QString secret = QStringLiteral("mot dé passe");
    auto *champ = controle(*f, "motDePasse");
    champ->setText(secret);
    QCOMPARE(champ->text(), secret);
    QCOMPARE(champ->echoMode(), QLineEdit::Password);
    const QChar masque(f->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, champ));
    QCOMPARE(champ->displayText(), QString(secret.size(), masque));

    for (const char *nom : {"ip", "port", "nomBase", "nomUtilisateur"}) {
        controle(*f, nom)->setText(secret);
        QCOMPARE(controle(*f, nom)->displayText(), secret);
    }
}

void TstFenetre::champsSansLimite_data()
{
    QTest::addColumn<QString>("nom");
    for (const char *nom : outils::nomsChamps)
        QTest::newRow(nom) << QString::fromLatin1(nom);
}

void TstFenetre::champsSansLimite()
{
    QFETCH(QString, nom);
    auto *champ = controle(*f, nom.toLatin1().constData());
    QVERIFY(!champ->validator());
    QVERIFY(champ->inputMask().isEmpty());
    // Past the 32767 characters a line edit keeps by default.
    QString long_;
    for (int i = 0; i < 40000; ++i)
        long_.append(QChar(u'a' + i % 26));
    champ->setText(long_);
    QCOMPARE(champ->text().size(), long_.size());
    QVERIFY(champ->text() == long_);
}

void TstFenetre::agrandissement_data()
{
    QTest::addColumn<QSize>("taille");
    QTest::newRow("plus large") << QSize(790, 419);
    QTest::newRow("plus haute") << QSize(554, 590);
    QTest::newRow("dans les deux sens") << QSize(780, 580);
}

void TstFenetre::agrandissement()
{
    QFETCH(QSize, taille);
    QVERIFY(outils::montrerEtActiver(*f));
    QMap<QString, QRect> places;
    for (const char *nom : controlesDuPanneau)
        places.insert(QString::fromLatin1(nom), controle<QWidget>(*f, nom)->geometry());

    f->resize(taille);
    QTRY_COMPARE(f->size(), taille);
    QTRY_COMPARE(controle<QWidget>(*f, "Panel1")->geometry(), QRect(0, 0, taille.width(), 169));
    QCOMPARE(outils::journal(*f)->geometry(), QRect(3, 172, taille.width() - 6, taille.height() - 175));
    for (const char *nom : controlesDuPanneau)
        QCOMPARE(controle<QWidget>(*f, nom)->geometry(), places.value(QString::fromLatin1(nom)));
}

void TstFenetre::aucuneTailleMinimale()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QCOMPARE(f->minimumSize(), QSize(0, 0));
    const QRect placeTester = controle<QWidget>(*f, "tester")->geometry();

    const QSize petite(200, 120);
    f->resize(petite);
    QTRY_COMPARE(f->size(), petite);
    // The panel keeps its height and is cut by the window's edge, as is
    // whatever lies past it.
    QTRY_COMPARE(controle<QWidget>(*f, "Panel1")->geometry(), QRect(0, 0, 200, 169));
    QCOMPARE(controle<QWidget>(*f, "tester")->geometry(), placeTester);
}

void TstFenetre::maximisation()
{
    QVERIFY(outils::montrerEtActiver(*f));
    f->showMaximized();
    QTRY_VERIFY(f->isMaximized());
    QTRY_VERIFY(f->width() > 554);
    QTRY_COMPARE(controle<QWidget>(*f, "Panel1")->geometry(), QRect(0, 0, f->width(), 169));
    QCOMPARE(outils::journal(*f)->geometry(), QRect(3, 172, f->width() - 6, f->height() - 175));
}

void TstFenetre::reglagesAuDemarrage()
{
    const QByteArray contenu = QByteArrayLiteral("[general]\nip=192.0.2.10\nport=5433\nnomBase=compta\n"
                                                 "nomUtilisateur=dupont\nmotDePasse=s3cret\n");
    QVERIFY(outils::ecrireFichier(cheminReglages(), contenu));

    auto fenetre = std::make_unique<TFPrinc>();
    fenetre->show();
    QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
    QCOMPARE(controle(*fenetre, "ip")->text(), QStringLiteral("192.0.2.10"));
    QCOMPARE(controle(*fenetre, "port")->text(), QStringLiteral("5433"));
    QCOMPARE(controle(*fenetre, "nomBase")->text(), QStringLiteral("compta"));
    QCOMPARE(controle(*fenetre, "nomUtilisateur")->text(), QStringLiteral("dupont"));
    QCOMPARE(controle(*fenetre, "motDePasse")->text(), QStringLiteral("s3cret"));

    // What the user then types is never written back.
    controle(*fenetre, "port")->setText(QStringLiteral("6000"));
    fenetre->close();
    fenetre.reset();
    QFile fichier(cheminReglages());
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    QCOMPARE(fichier.readAll(), contenu);
}

void TstFenetre::fermetureTermineLaBoucle()
{
    QVERIFY(outils::montrerEtActiver(*f));
    const QMap<QString, QByteArray> avant = outils::contenuDossier(QCoreApplication::applicationDirPath());
    // If closing failed to end the loop, this ends it with a code the test refuses.
    QTimer gardeFou;
    gardeFou.setSingleShot(true);
    connect(&gardeFou, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    gardeFou.start(10000);

    QTimer::singleShot(0, f.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!f->isVisible());
    QVERIFY(outils::memeContenu(avant, outils::contenuDossier(QCoreApplication::applicationDirPath())));
}

void TstFenetre::exceptionDansUnGestionnaire_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("texte");

    QTest::newRow("texte qui ressemble à du balisage")
        << true << QStringLiteral("<b>Échec</b> &amp; <i>suite</i>\nligne 2");
    QTest::newRow("texte simple") << true << QStringLiteral("Le journal refuse la ligne.");
    QTest::newRow("exception sans texte") << false << QString();
}

void TstFenetre::exceptionDansUnGestionnaire()
{
    QFETCH(bool, standard);
    QFETCH(QString, texte);

    QVERIFY(outils::montrerEtActiver(*f));
    QObject emetteur;
    const QByteArray octets = texte.toUtf8();
    QTimer::singleShot(0, &emetteur, [standard, octets] {
        if (standard)
            throw std::runtime_error(octets.toStdString());
        throw 42;
    });

    // Reads the box, presses its button, and only then asks the window to
    // close: the loop must still be running to end on that.
    QList<QMessageBox *> boites;
    QString texteVu;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QTimer guet;
    connect(&guet, &QTimer::timeout, this, [&] {
        for (QWidget *haut : QApplication::topLevelWidgets()) {
            auto *boite = qobject_cast<QMessageBox *>(haut);
            if (!boite || !boite->isVisible() || boites.contains(boite))
                continue;
            boites.append(boite);
            texteVu = boite->text();
            format = boite->textFormat();
            icone = boite->icon();
            boite->button(QMessageBox::Ok)->click();
            QTimer::singleShot(0, f.get(), &QWidget::close);
        }
    });
    guet.start(20);
    QTimer gardeFou;
    gardeFou.setSingleShot(true);
    connect(&gardeFou, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    gardeFou.start(10000);

    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(boites.size(), 1);
    QCOMPARE(texteVu, texte);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icone, QMessageBox::Critical);
}

int main(int argc, char *argv[])
{
    // The program's own application object, whose notify() shows the
    // exceptions that escape a handler.
    Application application(argc, argv);
    TstFenetre suite;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_fenetre.moc"
