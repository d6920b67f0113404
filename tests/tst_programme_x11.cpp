// The real program as a Linux user starts it: a copy with or without a
// tarvel.ini beside it, started from elsewhere, offscreen and on a throwaway
// X server, where it is found by its caption and closed the way a window
// manager closes a window, also on a 200 % screen and under a desktop's own
// settings (qt6ct). The twin of tst_programme_windows.

#include "Outils.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// In CI a missing tool fails the suite: a gate that skipped would pass a
// program that nothing has tested. Elsewhere the test says what it lacks.
#define OUTIL_MANQUANT(raison)                                                                                        \
    do {                                                                                                              \
        if (!qEnvironmentVariableIsEmpty("CI"))                                                                       \
            QFAIL(raison);                                                                                            \
        QSKIP(raison);                                                                                                \
    } while (false)

// xcb's replies are allocated with malloc and freed by the caller.
struct LibererReponse
{
    void operator()(void *reponse) const { std::free(reponse); }
};
template <typename T>
using Reponse = std::unique_ptr<T, LibererReponse>;

// A bare X client, enough to find the program's window by its caption, read
// what the X server holds of it, and ask it to close as a window manager does
// when the user clicks the close button.
class ClientX
{
public:
    explicit ClientX(const QByteArray &affichage) : connexion(xcb_connect(affichage.constData(), nullptr))
    {
        if (xcb_connection_has_error(connexion))
            return;
        racine = xcb_setup_roots_iterator(xcb_get_setup(connexion)).data->root;
        nomNet = atome("_NET_WM_NAME");
        utf8 = atome("UTF8_STRING");
        protocoles = atome("WM_PROTOCOLS");
        fermeture = atome("WM_DELETE_WINDOW");
        icone = atome("_NET_WM_ICON");
    }

    ~ClientX() { xcb_disconnect(connexion); }

    ClientX(const ClientX &) = delete;
    ClientX &operator=(const ClientX &) = delete;

    bool pret() const { return !xcb_connection_has_error(connexion); }

    // The shown top-level window with this caption, or 0.
    xcb_window_t fenetreVisible(const QString &legende) const
    {
        const Reponse<xcb_query_tree_reply_t> arbre(
            xcb_query_tree_reply(connexion, xcb_query_tree(connexion, racine), nullptr));
        if (!arbre)
            return 0;
        const xcb_window_t *enfants = xcb_query_tree_children(arbre.get());
        const int nombre = xcb_query_tree_children_length(arbre.get());
        for (int i = 0; i < nombre; ++i) {
            if (visible(enfants[i]) && legendeDe(enfants[i]) == legende)
                return enfants[i];
        }
        return 0;
    }

    QSize taille(xcb_window_t fenetre) const
    {
        const Reponse<xcb_get_geometry_reply_t> geometrie(
            xcb_get_geometry_reply(connexion, xcb_get_geometry(connexion, fenetre), nullptr));
        return geometrie ? QSize(geometrie->width, geometrie->height) : QSize();
    }

    // What the window shows, as the X server holds it.
    QImage image(xcb_window_t fenetre) const
    {
        const QSize cote = taille(fenetre);
        const Reponse<xcb_get_image_reply_t> reponse(xcb_get_image_reply(
            connexion,
            xcb_get_image(connexion, XCB_IMAGE_FORMAT_Z_PIXMAP, fenetre, 0, 0, static_cast<uint16_t>(cote.width()),
                          static_cast<uint16_t>(cote.height()), ~0U),
            nullptr));
        // 24-bit depth is stored as 32-bit pixels, as QImage's RGB32.
        if (!reponse || xcb_get_image_data_length(reponse.get()) != cote.width() * cote.height() * 4)
            return {};
        return QImage(xcb_get_image_data(reponse.get()), cote.width(), cote.height(), QImage::Format_RGB32).copy();
    }

    // The sizes of the window icon's images, in the order of its property.
    QList<QSize> taillesIcone(xcb_window_t fenetre) const
    {
        const Reponse<xcb_get_property_reply_t> propriete(xcb_get_property_reply(
            connexion, xcb_get_property(connexion, 0, fenetre, icone, XCB_ATOM_CARDINAL, 0, 1U << 20), nullptr));
        if (!propriete)
            return {};
        const auto *valeurs = static_cast<const uint32_t *>(xcb_get_property_value(propriete.get()));
        const qsizetype nombre = xcb_get_property_value_length(propriete.get()) / 4;
        QList<QSize> tailles;
        for (qsizetype i = 0; i + 1 < nombre; i += 2 + qsizetype(valeurs[i]) * valeurs[i + 1])
            tailles.append(QSize(int(valeurs[i]), int(valeurs[i + 1])));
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
        xcb_send_event(connexion, 0, fenetre, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(connexion);
    }

private:
    xcb_atom_t atome(const char *nom) const
    {
        const Reponse<xcb_intern_atom_reply_t> reponse(xcb_intern_atom_reply(
            connexion, xcb_intern_atom(connexion, 0, static_cast<uint16_t>(qstrlen(nom)), nom), nullptr));
        return reponse ? reponse->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    bool visible(xcb_window_t fenetre) const
    {
        const Reponse<xcb_get_window_attributes_reply_t> attributs(
            xcb_get_window_attributes_reply(connexion, xcb_get_window_attributes(connexion, fenetre), nullptr));
        return attributs && attributs->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QString legendeDe(xcb_window_t fenetre) const
    {
        const Reponse<xcb_get_property_reply_t> propriete(xcb_get_property_reply(
            connexion, xcb_get_property(connexion, 0, fenetre, nomNet, utf8, 0, 1024), nullptr));
        if (!propriete)
            return {};
        return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(propriete.get())),
                                 xcb_get_property_value_length(propriete.get()));
    }

    xcb_connection_t *const connexion;
    xcb_window_t racine = 0;
    xcb_atom_t nomNet = XCB_ATOM_NONE, utf8 = XCB_ATOM_NONE, protocoles = XCB_ATOM_NONE,
               fermeture = XCB_ATOM_NONE, icone = XCB_ATOM_NONE;
};

// A throwaway X server on a display number of its own choosing, with a
// client on it; no client if Xvfb is not installed or does not start.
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
        if (!numero.isEmpty()) {
            affichage = ':' + numero;
            client.emplace(affichage);
        }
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
    std::optional<ClientX> client;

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

// A copy of the real program in a folder of its own, so that what stands
// beside it is known.
std::unique_ptr<QTemporaryDir> dossierDuProgramme(bool avecReglages, QString &programme)
{
    auto dossier = std::make_unique<QTemporaryDir>();
    const QString original = qEnvironmentVariable("TARVEL_EXECUTABLE");
    programme = dossier->filePath(QStringLiteral("tarvel"));
    if (!dossier->isValid() || original.isEmpty() || !QFile::copy(original, programme))
        return nullptr;
    const QByteArray reglages("[general]\r\nip=127.0.0.1\r\nport=5432\r\nnomBase=tarvel\r\n"
                              "nomUtilisateur=tarvel\r\nmotDePasse=pas-un-vrai\r\n");
    if (avecReglages && !outils::ecrireFichier(dossier->filePath(QStringLiteral("tarvel.ini")), reglages))
        return nullptr;
    return dossier;
}

} // namespace

class TstProgrammeX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void demarreHorsEcran_data();
    void demarreHorsEcran();
    void fermeParSaFenetre_data();
    void fermeParSaFenetre();
    void sousQt6ct();
};

void TstProgrammeX11::initTestCase()
{
    outils::environnementPgPropre();
}

void TstProgrammeX11::demarreHorsEcran_data()
{
    QTest::addColumn<bool>("avecReglages");
    QTest::newRow("avec tarvel.ini") << true;
    QTest::newRow("sans tarvel.ini") << false;
}

// Offscreen nothing can close the window from outside: the program must stay
// up, and leave its folder as it was when it is stopped.
void TstProgrammeX11::demarreHorsEcran()
{
    QFETCH(bool, avecReglages);
    QString chemin;
    const auto dossier = dossierDuProgramme(avecReglages, chemin);
    QVERIFY2(dossier, "the program could not be copied (TARVEL_EXECUTABLE)");
    const QMap<QString, QByteArray> avant = outils::contenuDossier(dossier->path());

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
    QVERIFY(outils::memeContenu(avant, outils::contenuDossier(dossier->path())));
}

void TstProgrammeX11::fermeParSaFenetre_data()
{
    QTest::addColumn<bool>("avecReglages");
    QTest::addColumn<QByteArray>("facteur");
    QTest::addColumn<QSize>("taille");
    QTest::newRow("avec tarvel.ini") << true << QByteArray() << outils::tailleEnregistree;
    QTest::newRow("sans tarvel.ini") << false << QByteArray() << outils::tailleEnregistree;
    QTest::newRow("écran à 200 %") << false << QByteArrayLiteral("2") << outils::tailleEnregistree * 2;
}

// Closed the way a window manager closes a window when the user asks it to.
void TstProgrammeX11::fermeParSaFenetre()
{
    QFETCH(bool, avecReglages);
    QFETCH(QByteArray, facteur);
    QFETCH(QSize, taille);
    const ServeurX serveur;
    if (!serveur.client)
        OUTIL_MANQUANT("no X server could be started (Xvfb, package xvfb)");
    const ClientX &client = *serveur.client;
    QVERIFY2(client.pret(), "libxcb could not reach the X server");

    QString chemin;
    const auto dossier = dossierDuProgramme(avecReglages, chemin);
    QVERIFY2(dossier, "the program could not be copied (TARVEL_EXECUTABLE)");
    const QMap<QString, QByteArray> avant = outils::contenuDossier(dossier->path());

    QProcess programme;
    QProcessEnvironment environnement = environnementX(serveur.affichage);
    if (!facteur.isEmpty())
        environnement.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(facteur));
    programme.setProcessEnvironment(environnement);
    programme.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    programme.setWorkingDirectory(QDir::tempPath());
    programme.start(chemin, {});
    QVERIFY(programme.waitForStarted(10000));

    xcb_window_t fenetreX = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fenetreX = client.fenetreVisible(outils::titre)) != 0, 15000);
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
    QVERIFY(outils::memeContenu(avant, outils::contenuDossier(dossier->path())));
}

// As a desktop set through qt6ct shows it: a dark scheme and an 18-point
// font. The panel follows the scheme and grows with the font; the log keeps
// its white page.
void TstProgrammeX11::sousQt6ct()
{
    const QString schema = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");
    if (!QFile::exists(schema))
        OUTIL_MANQUANT("qt6ct is not installed (package qt6ct)");
    const ServeurX serveur;
    if (!serveur.client)
        OUTIL_MANQUANT("no X server could be started (Xvfb, package xvfb)");
    const ClientX &client = *serveur.client;
    QVERIFY2(client.pret(), "libxcb could not reach the X server");

    QTemporaryDir configuration;
    QVERIFY(configuration.isValid() && QDir(configuration.path()).mkdir(QStringLiteral("qt6ct")));
    QVERIFY(outils::ecrireFichier(configuration.filePath(QStringLiteral("qt6ct/qt6ct.conf")),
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
    QTRY_VERIFY_WITH_TIMEOUT((fenetreX = client.fenetreVisible(outils::titre)) != 0, 15000);
    const QSize taille = client.taille(fenetreX);
    const double echelle = taille.width() / double(outils::tailleEnregistree.width());
    QVERIFY2(echelle > 1.2, qPrintable(QStringLiteral("first size %1x%2").arg(taille.width()).arg(taille.height())));
    QVERIFY(qAbs(taille.height() - outils::tailleEnregistree.height() * echelle) <= 1);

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
}

QTEST_MAIN(TstProgrammeX11)
#include "tst_programme_x11.moc"
