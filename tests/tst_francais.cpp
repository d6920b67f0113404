// French all the way, whatever the system's language: the texts that Qt draws
// itself, and libpq's own messages in the user's language. The suite runs
// under a neutral and under a French locale (TARVEL_LANGUE_LIBPQ says which
// language libpq must speak), on the program's own start-up path.

#include "Application.h"
#include "Outils.h"
#include "Sockets.h"
#include "Vocabulaire.h"

#include <QDir>
#include <QDirIterator>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An entry as the user reads it: no mnemonic, no shortcut.
QString entreeLue(const QAction *action)
{
    return action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
}

QStringList entrees(QWidget *controle)
{
    std::unique_ptr<QMenu> menu;
    if (auto *champ = qobject_cast<QLineEdit *>(controle))
        menu.reset(champ->createStandardContextMenu());
    else
        menu.reset(qobject_cast<QTextEdit *>(controle)->createStandardContextMenu());
    QStringList textes;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            textes.append(entreeLue(action));
    }
    return textes;
}

// The suite's own folder, copied whole: the program's catalogues lie beside it
// on Windows.
bool copierDossier(const QDir &source, const QDir &cible)
{
    QDirIterator fichiers(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (fichiers.hasNext()) {
        const QString chemin = fichiers.next();
        const QString copie = cible.filePath(source.relativeFilePath(chemin));
        if (!QDir().mkpath(QFileInfo(copie).path()) || !QFile::copy(chemin, copie))
            return false;
        QFile::setPermissions(copie, QFile::permissions(chemin));
    }
    return true;
}

} // namespace

class TstFrancais : public QObject
{
    Q_OBJECT

private slots:
    void menusContextuels_data();
    void menusContextuels();
    void messagesLibpq();
    void depuisUnDossierAccentue();
    void aliasPlanteSansEffet();
};

void TstFrancais::menusContextuels_data()
{
    QTest::addColumn<QString>("controle");
    QTest::addColumn<QStringList>("attendues");

    const QStringList champ{QStringLiteral("Annuler"), QStringLiteral("Rétablir"), QStringLiteral("Couper"),
                            QStringLiteral("Copier"),  QStringLiteral("Coller"),   QStringLiteral("Supprimer"),
                            QStringLiteral("Tout sélectionner")};
    for (const char *nom : outils::nomsChamps)
        QTest::newRow(nom) << QString::fromLatin1(nom) << champ;
    // The log is read-only: nothing to undo, cut or paste there.
    QTest::newRow("resultat") << QStringLiteral("resultat")
                              << QStringList{QStringLiteral("Copier"), QStringLiteral("Tout sélectionner")};
}

void TstFrancais::menusContextuels()
{
    QFETCH(QString, controle);
    QFETCH(QStringList, attendues);

    TFPrinc fenetre;
    const QStringList lues = entrees(outils::controle<QWidget>(fenetre, qPrintable(controle)));
    for (const QString &attendue : attendues)
        QVERIFY2(lues.contains(attendue), qPrintable(lues.join(QLatin1String(", "))));
    static const QStringList anglaises{QStringLiteral("Undo"),   QStringLiteral("Redo"),   QStringLiteral("Cut"),
                                       QStringLiteral("Copy"),   QStringLiteral("Paste"),  QStringLiteral("Delete"),
                                       QStringLiteral("Select All"), QStringLiteral("Copy Link Location")};
    for (const QString &lue : lues)
        QVERIFY2(!anglaises.contains(lue), qPrintable(lue));
}

// A closed port: libpq's own text follows the program's failure line.
void TstFrancais::messagesLibpq()
{
    const quint16 port = sockets::portLibre();
    TFPrinc fenetre;
    outils::remplir(fenetre, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("b"),
                    QStringLiteral("u"), QString());
    outils::appuyerSurTester(fenetre);
    outils::attendreFinDuTest(fenetre, 20000);

    const QStringList lues = outils::messages(*outils::journal(fenetre));
    const qsizetype echec = lues.indexOf(outils::echecSondage);
    QVERIFY2(echec >= 0 && echec + 1 < lues.size(), qPrintable(lues.join(QLatin1Char('\n'))));
    const QString texteLibpq = lues.mid(echec + 1).join(QLatin1Char('\n'));
    const QString adresse = QStringLiteral("127.0.0.1");
    if (qEnvironmentVariable("TARVEL_LANGUE_LIBPQ") == QLatin1String("fr")) {
        QVERIFY2(texteLibpq.contains(QStringLiteral("« %1 », port %2 a échoué").arg(adresse).arg(port)),
                 qPrintable(texteLibpq));
    } else {
        QVERIFY2(texteLibpq.contains(QStringLiteral("connection to server at \"%1\", port %2 failed").arg(adresse).arg(port)),
                 qPrintable(texteLibpq));
    }
}

// Where the program lies must not matter: a folder whose name a code page
// could mangle still leads to Qt's translation and to libpq's catalogues.
void TstFrancais::depuisUnDossierAccentue()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QDir ici(QCoreApplication::applicationDirPath());
    const QDir ailleurs(parent.filePath(QStringLiteral("Données élève")));
    QVERIFY(copierDossier(ici, ailleurs));

    QProcess copie;
    copie.setProcessChannelMode(QProcess::ForwardedChannels);
    copie.start(ailleurs.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                {QStringLiteral("menusContextuels"), QStringLiteral("messagesLibpq")});
    QVERIFY2(copie.waitForFinished(60000), qPrintable(copie.errorString()));
    QCOMPARE(copie.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copie.exitCode(), 0);
}

// libintl maps a locale's name through the locale.alias files of the alias
// path built into it. Windows' libintl was once built with configure's
// /usr/local for its folders, which on a Windows drive any user may create:
// an alias file planted there, sending French to no language at all, must
// leave libpq speaking French. Read once per process, hence a fresh one.
void TstFrancais::aliasPlanteSansEffet()
{
#ifndef TARVEL_ANCIEN_DOSSIER_LOCALES
    QSKIP("only Windows' libintl had folders of the build's prefix");
#else
    if (qEnvironmentVariable("TARVEL_LANGUE_LIBPQ") != QLatin1String("fr"))
        QSKIP("the planted aliases take French away: seen under a French locale only");
    const QString alias = QStringLiteral(TARVEL_ANCIEN_DOSSIER_LOCALES "/locale.alias");
    QVERIFY2(!QFile::exists(alias), qPrintable(alias + QStringLiteral(" exists already: not overwritten")));
    // The folders this test makes go with the file: on Wine's drive they are
    // the build machine's own.
    QString cree;
    for (QString dossier = QFileInfo(alias).path(); !QFileInfo::exists(dossier); dossier = QFileInfo(dossier).path())
        cree = dossier;
    QVERIFY(QDir().mkpath(QFileInfo(alias).path()));
    const auto retirer = qScopeGuard([&alias, &cree] {
        QFile::remove(alias);
        if (!cree.isEmpty())
            QDir(cree).removeRecursively();
    });
    QVERIFY(outils::ecrireFichier(alias, "fr C\nfr_FR C\nfr_FR.UTF-8 C\nfrench C\nFrench_France C\n"));

    QProcess autre;
    autre.setProcessChannelMode(QProcess::ForwardedChannels);
    autre.start(QCoreApplication::applicationFilePath(), {QStringLiteral("messagesLibpq")});
    QVERIFY2(autre.waitForFinished(60000), qPrintable(autre.errorString()));
    QCOMPARE(autre.exitStatus(), QProcess::NormalExit);
    QCOMPARE(autre.exitCode(), 0);
#endif
}

int main(int argc, char *argv[])
{
    // Before the application: it points libpq at the program's catalogues,
    // which the clean libpq environment must not take back.
    outils::environnementPgPropre();
    Application application(argc, argv);
    TstFrancais suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_francais.moc"
