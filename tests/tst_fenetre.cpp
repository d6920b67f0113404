// The main window as the user meets it: places, fonts, the log's colours
// under any scheme, masking, resizing, the settings file, errors shown in a
// box, and the real program started and closed from outside, also under a
// desktop's own settings. Keyboard use and what a screen reader reads are in
// tst_accessibilite_postgres.

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#if __has_include(<xcb/xcb.h>) && __has_include(<dlfcn.h>)
#define TARVEL_AVEC_XCB 1
#include <dlfcn.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

using outils::controle;

namespace {

const QString titre = QStringLiteral("Testeur de connexion PostgreSQL");

const char *const nomsChamps[] = {"ip", "port", "nomBase", "nomUtilisateur", "motDePasse"};

// Every control of the panel, whose place must never move.
const char *const controlesDuPanneau[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "ip", "port",
                                          "nomBase", "nomUtilisateur", "motDePasse", "tester", "Effacer"};

// The stored places, those of an 8-point form at 96 dots per inch.
struct PlaceEnregistree
{
    const char *ligne, *nom, *classe;
    QRect place;
    const char *texte;
};
const PlaceEnregistree placesEnregistrees[] = {
    {"panneau", "Panel1", "QFrame", {0, 0, 554, 169}, ""},
    {"journal", "resultat", "QTextEdit", {3, 172, 548, 244}, ""},
    {"adresse", "ip", "QLineEdit", {248, 8, 200, 21}, ""},
    {"port", "port", "QLineEdit", {248, 35, 200, 21}, ""},
    {"base", "nomBase", "QLineEdit", {248, 62, 200, 21}, ""},
    {"utilisateur", "nomUtilisateur", "QLineEdit", {248, 89, 200, 21}, ""},
    {"mot de passe", "motDePasse", "QLineEdit", {248, 116, 200, 21}, ""},
    {"bouton Tester", "tester", "QPushButton", {248, 141, 75, 25}, "Tester"},
    {"bouton Effacer", "Effacer", "QPushButton", {329, 141, 75, 25}, "Effacer"},
};
const QSize tailleEnregistree(554, 419);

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

int cadre(const QWidget &controle)
{
    return controle.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &controle);
}

// A line of the control's text with the frame the style draws around it.
int ligneEtCadre(const QWidget &controle)
{
    return controle.fontMetrics().height() + 2 * cadre(controle);
}

QString cheminReglages()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvel.ini"));
}

bool ecrireFichier(const QString &chemin, const QByteArray &contenu)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(contenu) == contenu.size();
}

// Every file and folder under the folder, with its bytes.
QMap<QString, QByteArray> contenuDossier(const QString &dossier)
{
    QMap<QString, QByteArray> contenu;
    QDirIterator parcours(dossier, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (parcours.hasNext()) {
        const QString chemin = parcours.next();
        QFile fichier(chemin);
        contenu.insert(QDir(dossier).relativeFilePath(chemin),
                       fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray());
    }
    return contenu;
}

bool memeContenu(const QMap<QString, QByteArray> &avant, const QMap<QString, QByteArray> &apres)
{
    if (avant.keys() != apres.keys()) {
        qWarning() << "before:" << avant.keys() << "after:" << apres.keys();
        return false;
    }
    for (auto entree = avant.cbegin(); entree != avant.cend(); ++entree) {
        if (apres.value(entree.key()) != entree.value()) {
            qWarning() << "changed:" << entree.key();
            return false;
        }
    }
    return true;
}

QByteArray reglagesDuProgramme()
{
    return QByteArrayLiteral("[general]\r\nip=127.0.0.1\r\nport=5432\r\nnomBase=tarvel\r\n"
                             "nomUtilisateur=tarvel\r\nmotDePasse=pas-un-vrai\r\n");
}

// A copy of the real program in a folder of its own, so that what stands
// beside it is known.
std::unique_ptr<QTemporaryDir> dossierDuProgramme(bool avecReglages, QString &programme)
{
    auto dossier = std::make_unique<QTemporaryDir>();
    const QString original = qEnvironmentVariable("TARVEL_EXECUTABLE");
    programme = dossier->filePath(QStringLiteral("tarvel"));
    if (!dossier->isValid() || original.isEmpty() || !QFile::copy(original, programme))
        return nullptr;
    if (avecReglages && !ecrireFichier(dossier->filePath(QStringLiteral("tarvel.ini")), reglagesDuProgramme()))
        return nullptr;
    return dossier;
}

#ifdef TARVEL_AVEC_XCB
// A bare X client, enough to find the program's window by its caption and
// ask it to close as a window manager does when the user clicks the close
// button. libxcb is loaded at run time: the suite needs nothing more to build.
class ClientX
{
public:
    explicit ClientX(const QByteArray &affichage)
    {
        bibliotheque = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!bibliotheque || !chargerFonctions())
            return;
        connexion = x.connect(affichage.constData(), nullptr);
        if (x.connection_has_error(connexion)) {
            x.disconnect(connexion);
            connexion = nullptr;
            return;
        }
        racine = x.setup_roots_iterator(x.get_setup(connexion)).data->root;
        nomNet = atome("_NET_WM_NAME");
        utf8 = atome("UTF8_STRING");
        protocoles = atome("WM_PROTOCOLS");
        fermeture = atome("WM_DELETE_WINDOW");
        icone = atome("_NET_WM_ICON");
    }

    ~ClientX()
    {
        if (connexion)
            x.disconnect(connexion);
        if (bibliotheque)
            dlclose(bibliotheque);
    }

    ClientX(const ClientX &) = delete;
    ClientX &operator=(const ClientX &) = delete;

    bool pret() const { return connexion != nullptr; }

    // The shown top-level window with this caption, or 0.
    xcb_window_t fenetreVisible(const QString &legende) const
    {
        xcb_query_tree_reply_t *arbre = x.query_tree_reply(connexion, x.query_tree(connexion, racine), nullptr);
        if (!arbre)
            return 0;
        const xcb_window_t *enfants = x.query_tree_children(arbre);
        const int nombre = x.query_tree_children_length(arbre);
        xcb_window_t trouvee = 0;
        for (int i = 0; i < nombre && !trouvee; ++i) {
            if (visible(enfants[i]) && legendeDe(enfants[i]) == legende)
                trouvee = enfants[i];
        }
        std::free(arbre);
        return trouvee;
    }

    QSize taille(xcb_window_t fenetre) const
    {
        xcb_get_geometry_reply_t *geometrie =
            x.get_geometry_reply(connexion, x.get_geometry(connexion, fenetre), nullptr);
        if (!geometrie)
            return {};
        const QSize resultat(geometrie->width, geometrie->height);
        std::free(geometrie);
        return resultat;
    }

    // What the window shows, as the X server holds it.
    QImage image(xcb_window_t fenetre) const
    {
        const QSize cote = taille(fenetre);
        xcb_get_image_reply_t *reponse = x.get_image_reply(
            connexion,
            x.get_image(connexion, XCB_IMAGE_FORMAT_Z_PIXMAP, fenetre, 0, 0, static_cast<uint16_t>(cote.width()),
                        static_cast<uint16_t>(cote.height()), ~0U),
            nullptr);
        if (!reponse)
            return {};
        // 24-bit depth is stored as 32-bit pixels, as QImage's RGB32.
        QImage resultat;
        if (x.get_image_data_length(reponse) == cote.width() * cote.height() * 4)
            resultat = QImage(x.get_image_data(reponse), cote.width(), cote.height(), QImage::Format_RGB32).copy();
        std::free(reponse);
        return resultat;
    }

    // The sizes of the window icon's images, in the order of its property.
    QList<QSize> taillesIcone(xcb_window_t fenetre) const
    {
        xcb_get_property_reply_t *propriete = x.get_property_reply(
            connexion, x.get_property(connexion, 0, fenetre, icone, XCB_ATOM_CARDINAL, 0, 1U << 20), nullptr);
        if (!propriete)
            return {};
        const auto *valeurs = static_cast<const uint32_t *>(x.get_property_value(propriete));
        const qsizetype nombre = x.get_property_value_length(propriete) / 4;
        QList<QSize> tailles;
        for (qsizetype i = 0; i + 1 < nombre; i += 2 + qsizetype(valeurs[i]) * valeurs[i + 1])
            tailles.append(QSize(int(valeurs[i]), int(valeurs[i + 1])));
        std::free(propriete);
        return tailles;
    }

    void demanderFermeture(xcb_window_t fenetre) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = fenetre;
        message.type = protocoles;
        message.data.data32[0] = fermeture;
        message.data.data32[1] = XCB_CURRENT_TIME;
        x.send_event(connexion, 0, fenetre, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        x.flush(connexion);
    }

private:
    template <typename Fonction>
    bool charger(Fonction *&fonction, const char *nom)
    {
        fonction = reinterpret_cast<Fonction *>(dlsym(bibliotheque, nom));
        return fonction != nullptr;
    }

    bool chargerFonctions()
    {
        return charger(x.connect, "xcb_connect") && charger(x.connection_has_error, "xcb_connection_has_error")
            && charger(x.disconnect, "xcb_disconnect") && charger(x.get_setup, "xcb_get_setup")
            && charger(x.setup_roots_iterator, "xcb_setup_roots_iterator")
            && charger(x.intern_atom, "xcb_intern_atom") && charger(x.intern_atom_reply, "xcb_intern_atom_reply")
            && charger(x.query_tree, "xcb_query_tree") && charger(x.query_tree_reply, "xcb_query_tree_reply")
            && charger(x.query_tree_children, "xcb_query_tree_children")
            && charger(x.query_tree_children_length, "xcb_query_tree_children_length")
            && charger(x.get_property, "xcb_get_property") && charger(x.get_property_reply, "xcb_get_property_reply")
            && charger(x.get_property_value, "xcb_get_property_value")
            && charger(x.get_property_value_length, "xcb_get_property_value_length")
            && charger(x.get_window_attributes, "xcb_get_window_attributes")
            && charger(x.get_window_attributes_reply, "xcb_get_window_attributes_reply")
            && charger(x.get_geometry, "xcb_get_geometry") && charger(x.get_geometry_reply, "xcb_get_geometry_reply")
            && charger(x.get_image, "xcb_get_image") && charger(x.get_image_reply, "xcb_get_image_reply")
            && charger(x.get_image_data, "xcb_get_image_data")
            && charger(x.get_image_data_length, "xcb_get_image_data_length")
            && charger(x.send_event, "xcb_send_event") && charger(x.flush, "xcb_flush");
    }

    xcb_atom_t atome(const char *nom) const
    {
        xcb_intern_atom_reply_t *reponse = x.intern_atom_reply(
            connexion, x.intern_atom(connexion, 0, static_cast<uint16_t>(qstrlen(nom)), nom), nullptr);
        if (!reponse)
            return XCB_ATOM_NONE;
        const xcb_atom_t resultat = reponse->atom;
        std::free(reponse);
        return resultat;
    }

    bool visible(xcb_window_t fenetre) const
    {
        xcb_get_window_attributes_reply_t *attributs =
            x.get_window_attributes_reply(connexion, x.get_window_attributes(connexion, fenetre), nullptr);
        if (!attributs)
            return false;
        const bool resultat = attributs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributs);
        return resultat;
    }

    QString legendeDe(xcb_window_t fenetre) const
    {
        xcb_get_property_reply_t *propriete =
            x.get_property_reply(connexion, x.get_property(connexion, 0, fenetre, nomNet, utf8, 0, 1024), nullptr);
        if (!propriete)
            return {};
        const QString resultat = QString::fromUtf8(static_cast<const char *>(x.get_property_value(propriete)),
                                                   x.get_property_value_length(propriete));
        std::free(propriete);
        return resultat;
    }

    struct
    {
        decltype(&xcb_connect) connect;
        decltype(&xcb_connection_has_error) connection_has_error;
        decltype(&xcb_disconnect) disconnect;
        decltype(&xcb_get_setup) get_setup;
        decltype(&xcb_setup_roots_iterator) setup_roots_iterator;
        decltype(&xcb_intern_atom) intern_atom;
        decltype(&xcb_intern_atom_reply) intern_atom_reply;
        decltype(&xcb_query_tree) query_tree;
        decltype(&xcb_query_tree_reply) query_tree_reply;
        decltype(&xcb_query_tree_children) query_tree_children;
        decltype(&xcb_query_tree_children_length) query_tree_children_length;
        decltype(&xcb_get_property) get_property;
        decltype(&xcb_get_property_reply) get_property_reply;
        decltype(&xcb_get_property_value) get_property_value;
        decltype(&xcb_get_property_value_length) get_property_value_length;
        decltype(&xcb_get_window_attributes) get_window_attributes;
        decltype(&xcb_get_window_attributes_reply) get_window_attributes_reply;
        decltype(&xcb_get_geometry) get_geometry;
        decltype(&xcb_get_geometry_reply) get_geometry_reply;
        decltype(&xcb_get_image) get_image;
        decltype(&xcb_get_image_reply) get_image_reply;
        decltype(&xcb_get_image_data) get_image_data;
        decltype(&xcb_get_image_data_length) get_image_data_length;
        decltype(&xcb_send_event) send_event;
        decltype(&xcb_flush) flush;
    } x{};
    void *bibliotheque = nullptr;
    xcb_connection_t *connexion = nullptr;
    xcb_window_t racine = 0;
    xcb_atom_t nomNet = XCB_ATOM_NONE, utf8 = XCB_ATOM_NONE, protocoles = XCB_ATOM_NONE,
               fermeture = XCB_ATOM_NONE, icone = XCB_ATOM_NONE;
};

// A throwaway X server on a display number of its own choosing.
class ServeurX
{
public:
    ServeurX()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd 1: the server picks a free display and prints its number
        // once it accepts clients.
        processus.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-dpi"), QStringLiteral("96")});
        if (!processus.waitForStarted(5000))
            return;
        QDeadlineTimer delai(15000);
        while (!processus.canReadLine() && processus.state() == QProcess::Running && !delai.hasExpired())
            processus.waitForReadyRead(100);
        const QByteArray numero = processus.readLine().trimmed();
        if (!numero.isEmpty())
            affichage = ':' + numero;
    }

    ~ServeurX()
    {
        processus.terminate();
        if (!processus.waitForFinished(5000))
            processus.kill();
        processus.waitForFinished(5000);
    }

    ServeurX(const ServeurX &) = delete;
    ServeurX &operator=(const ServeurX &) = delete;

    QByteArray affichage;

private:
    QProcess processus;
};

// The real program on that display, with the xcb platform.
QProcessEnvironment environnementX(const QByteArray &affichage)
{
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environnement.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(affichage));
    environnement.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No session bus goes with the throwaway display; without this, libdbus
    // would try to launch one through the X server.
    environnement.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return environnement;
}
#endif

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
    void programmeReelDemarre_data();
    void programmeReelDemarre();
    void programmeReelFermeParSaFenetre_data();
    void programmeReelFermeParSaFenetre();
    void programmeReelSousQt6ct();

private:
    bool montrerEtActiver();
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

bool TstFenetre::montrerEtActiver()
{
    f->show();
    QApplication::setActiveWindow(f.get());
    return QTest::qWaitForWindowActive(f.get());
}

void TstFenetre::fenetre()
{
    QVERIFY(montrerEtActiver());
    QCOMPARE(f->windowTitle(), titre);
    QCOMPARE(f->size(), QSize(554, 419));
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

    QVERIFY(montrerEtActiver());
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

    QVERIFY(montrerEtActiver());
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
    QVERIFY(montrerEtActiver());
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
    QVERIFY(montrerEtActiver());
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
    QVERIFY(montrerEtActiver());

    QList<QRect> rangees;
    for (const auto &[nomLibelle, nomChamp] : rangeesDuPanneau) {
        const auto *libelle = controle<QLabel>(*f, nomLibelle);
        const auto *champ = controle(*f, nomChamp);
        const QRect place = libelle->geometry();
        QVERIFY2(place.width() >= libelle->fontMetrics().horizontalAdvance(libelle->text()), nomLibelle);
        QVERIFY2(place.height() >= libelle->fontMetrics().height(), nomLibelle);
        QVERIFY2(place.x() >= 0, nomLibelle);
        QVERIFY2(place.right() < champ->x(), nomLibelle);
        QVERIFY2(champ->height() >= ligneEtCadre(*champ), nomChamp);
        rangees.append(place.united(champ->geometry()));
    }
    for (const char *nom : {"tester", "Effacer"}) {
        const auto *bouton = controle<QPushButton>(*f, nom);
        QVERIFY2(bouton->height() >= ligneEtCadre(*bouton), nom);
        QVERIFY2(bouton->width() >= bouton->fontMetrics().horizontalAdvance(bouton->text()) + 2 * cadre(*bouton), nom);
    }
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
    QVERIFY(montrerEtActiver());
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
    for (const char *nom : nomsChamps)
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
    QVERIFY(montrerEtActiver());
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
    QVERIFY(montrerEtActiver());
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
    QVERIFY(montrerEtActiver());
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
    QVERIFY(ecrireFichier(cheminReglages(), contenu));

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
    QVERIFY(montrerEtActiver());
    const QMap<QString, QByteArray> avant = contenuDossier(QCoreApplication::applicationDirPath());
    // If closing failed to end the loop, this ends it with a code the test refuses.
    QTimer gardeFou;
    gardeFou.setSingleShot(true);
    connect(&gardeFou, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    gardeFou.start(10000);

    QTimer::singleShot(0, f.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!f->isVisible());
    QVERIFY(memeContenu(avant, contenuDossier(QCoreApplication::applicationDirPath())));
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

    QVERIFY(montrerEtActiver());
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

void TstFenetre::programmeReelDemarre_data()
{
    QTest::addColumn<bool>("avecReglages");
    QTest::newRow("avec tarvel.ini") << true;
    QTest::newRow("sans tarvel.ini") << false;
}

// Offscreen nothing can close the window from outside: the program must stay
// up, and leave its folder as it was when it is stopped.
void TstFenetre::programmeReelDemarre()
{
    QFETCH(bool, avecReglages);
    QString chemin;
    const auto dossier = dossierDuProgramme(avecReglages, chemin);
    QVERIFY2(dossier, "the program could not be copied (TARVEL_EXECUTABLE)");
    const QMap<QString, QByteArray> avant = contenuDossier(dossier->path());

    QProcess programme;
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    programme.setProcessEnvironment(environnement);
    // Whatever the program has to say goes to the suite's own output.
    programme.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started from elsewhere: the settings come from beside the program.
    programme.setWorkingDirectory(QDir::tempPath());
    programme.start(chemin, {});
    QVERIFY(programme.waitForStarted(10000));
    QVERIFY(!programme.waitForFinished(1500));
    QCOMPARE(programme.state(), QProcess::Running);

    programme.terminate();
    QVERIFY(programme.waitForFinished(10000));
    QVERIFY(memeContenu(avant, contenuDossier(dossier->path())));
}

void TstFenetre::programmeReelFermeParSaFenetre_data()
{
    QTest::addColumn<bool>("avecReglages");
    QTest::addColumn<QByteArray>("facteur");
    QTest::addColumn<QSize>("taille");
    QTest::newRow("avec tarvel.ini") << true << QByteArray() << tailleEnregistree;
    QTest::newRow("sans tarvel.ini") << false << QByteArray() << tailleEnregistree;
    QTest::newRow("écran à 200 %") << false << QByteArrayLiteral("2") << tailleEnregistree * 2;
}

// The real program under a throwaway X server, closed the way a window
// manager closes a window when the user asks it to.
void TstFenetre::programmeReelFermeParSaFenetre()
{
#ifdef TARVEL_AVEC_XCB
    QFETCH(bool, avecReglages);
    QFETCH(QByteArray, facteur);
    QFETCH(QSize, taille);
    const ServeurX serveur;
    if (serveur.affichage.isEmpty())
        QSKIP("no X server could be started (Xvfb)");
    const ClientX client(serveur.affichage);
    if (!client.pret())
        QSKIP("libxcb could not be loaded or could not reach the X server");

    QString chemin;
    const auto dossier = dossierDuProgramme(avecReglages, chemin);
    QVERIFY2(dossier, "the program could not be copied (TARVEL_EXECUTABLE)");
    const QMap<QString, QByteArray> avant = contenuDossier(dossier->path());

    QProcess programme;
    QProcessEnvironment environnement = environnementX(serveur.affichage);
    if (!facteur.isEmpty())
        environnement.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(facteur));
    programme.setProcessEnvironment(environnement);
    // Whatever the program has to say goes to the suite's own output.
    programme.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    programme.setWorkingDirectory(QDir::tempPath());
    programme.start(chemin, {});
    QVERIFY(programme.waitForStarted(10000));

    xcb_window_t fenetreX = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fenetreX = client.fenetreVisible(titre)) != 0, 15000);
    QCOMPARE(client.taille(fenetreX), taille);
    // The sizes of a title bar and a task switcher, no more; at 200 % the
    // platform asks for each at twice the size.
    if (facteur.isEmpty())
        QTRY_COMPARE(client.taillesIcone(fenetreX), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));
    QCOMPARE(programme.state(), QProcess::Running);

    client.demanderFermeture(fenetreX);
    QVERIFY(programme.waitForFinished(15000));
    QCOMPARE(programme.exitStatus(), QProcess::NormalExit);
    QCOMPARE(programme.exitCode(), 0);
    QVERIFY(memeContenu(avant, contenuDossier(dossier->path())));
#else
    QSKIP("built without the X client headers");
#endif
}

// The real program as a desktop set through qt6ct shows it: a dark scheme
// and an 18-point font. The panel follows the scheme and grows with the
// font; the log keeps its white page.
void TstFenetre::programmeReelSousQt6ct()
{
#ifdef TARVEL_AVEC_XCB
    const QString schema = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");
    if (!QFile::exists(schema))
        QSKIP("qt6ct is not installed");
    const ServeurX serveur;
    if (serveur.affichage.isEmpty())
        QSKIP("no X server could be started (Xvfb)");
    const ClientX client(serveur.affichage);
    if (!client.pret())
        QSKIP("libxcb could not be loaded or could not reach the X server");

    QTemporaryDir configuration;
    QVERIFY(configuration.isValid() && QDir(configuration.path()).mkdir(QStringLiteral("qt6ct")));
    QVERIFY(ecrireFichier(configuration.filePath(QStringLiteral("qt6ct/qt6ct.conf")),
                          "[Appearance]\ncolor_scheme_path=" + schema.toUtf8()
                              + "\ncustom_palette=true\nstyle=Fusion\n\n[Fonts]\n"
                                "fixed=\"DejaVu Sans Mono,16,-1,5,50,0,0,0,0,0\"\n"
                                "general=\"DejaVu Sans,18,-1,5,50,0,0,0,0,0\"\n"));
    QString chemin;
    const auto dossier = dossierDuProgramme(false, chemin);
    QVERIFY2(dossier, "the program could not be copied (TARVEL_EXECUTABLE)");

    QProcess programme;
    QProcessEnvironment environnement = environnementX(serveur.affichage);
    environnement.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    environnement.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    programme.setProcessEnvironment(environnement);
    programme.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    programme.start(chemin, {});
    QVERIFY(programme.waitForStarted(10000));

    xcb_window_t fenetreX = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fenetreX = client.fenetreVisible(titre)) != 0, 15000);
    const QSize taille = client.taille(fenetreX);
    const double echelle = taille.width() / double(tailleEnregistree.width());
    QVERIFY2(echelle > 1.2, qPrintable(QStringLiteral("first size %1x%2").arg(taille.width()).arg(taille.height())));
    QVERIFY(qAbs(taille.height() - tailleEnregistree.height() * echelle) <= 1);

    // The scheme's window and base colours, then the log's page at the
    // bottom of the window.
    const auto ici = [echelle](int gauche, int haut) { return QPoint(qRound(gauche * echelle), qRound(haut * echelle)); };
    QImage image;
    QTRY_VERIFY((image = client.image(fenetreX)).pixelColor(ici(500, 100)) == QColor(0x22, 0x20, 0x20));
    QCOMPARE(image.pixelColor(ici(400, 18)), QColor(0x3d, 0x3d, 0x3d));
    QCOMPARE(image.pixelColor(ici(277, 405)), QColor(Qt::white));

    client.demanderFermeture(fenetreX);
    QVERIFY(programme.waitForFinished(15000));
    QCOMPARE(programme.exitCode(), 0);
#else
    QSKIP("built without the X client headers");
#endif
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
