// The window without a mouse and through a screen reader: the tab walk and
// the first focus, keys that must press nothing, the focus given back to
// "Tester" at the end of a test (against the throwaway server), and what
// Qt's accessibility interfaces expose of the window and its controls.

#include "MainForm.h"
#include "Outils.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using outils::controle;
using outils::echecImmediat;
using outils::echecSondage;
using outils::nomsChamps;
using outils::succes;
using outils::titre;

namespace {

constexpr int delaiFin = 20000;

const QString nomDuJournal = QStringLiteral("Résultat");
const QString descriptionDuJournal = QStringLiteral(
    "Journal des tests, une ligne horodatée par étape : la chaîne de connexion, mot de passe masqué, en noir ; "
    "la progression en marron ; la réussite en vert ; l'échec et son explication en rouge.");

// How many Tab presses lead from the log, first in the walk, to "Tester".
constexpr int tabulationsJusquATester = 6;

// Ends the whole run through qFatal when Qt has no interface for the object, so callers use the
// result without a null check.
QAccessibleInterface *accessible(QObject *objet)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(objet);
    if (!interface)
        qFatal("no accessible interface for %s", qPrintable(objet->objectName()));
    return interface;
}

// All that the accessible text interface gives a reader.
QString texteAccessible(QAccessibleInterface *interface)
{
    // An object without a text interface reads as an empty string, the same as one whose text is
    // empty.
    QAccessibleTextInterface *texte = interface->textInterface();
    return texte ? texte->text(0, texte->characterCount()) : QString();
}

} // namespace

// Drives a real TFPrinc window with simulated keys, clicks and accessibility calls. QtTest runs
// init and cleanup around each data row, so each row starts with a new window, while the server's
// details are read once for all of them. A test shows the window, fills the fields, starts a
// connection test, waits for its end, then checks the focus, the log or the accessible text. Focus
// checks need the window to be active, which is why they begin with montrerEtActiver.
class TstAccessibilite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void premierFocus();
    void ordreTabulation();
    void toucheSansEffet_data();
    void toucheSansEffet();
    void focusRenduATester_data();
    void focusRenduATester();
    void focusLaisseOuLUtilisateurLaMis_data();
    void focusLaisseOuLUtilisateurLaMis();
    void focusNonPris_data();
    void focusNonPris();
    void fermetureSansRetourDuFocus();

    void fenetreAccessible();
    void champsAccessibles_data();
    void champsAccessibles();
    void boutonsAccessibles_data();
    void boutonsAccessibles();
    void journalAccessible();
    void couleursDuJournalLisibles();

private:
    void remplirPourLeServeur(const QString &motDePasse);
    // The lookup goes by object name, and case matters: this button is "tester" and the other
    // "Effacer", while the caption checked in boutonsAccessibles is "Tester".
    QPushButton *tester() const { return controle<QPushButton>(*f, "tester"); }
    QPushButton *effacer() const { return controle<QPushButton>(*f, "Effacer"); }
    // The tests compare these entries with bare texts such as "ligne témoin", so they have to come
    // without the time stamp that the log shows.
    QStringList messages() const { return outils::messages(*outils::journal(*f)); }

    outils::ServeurTest serveur;
    std::unique_ptr<TFPrinc> f;
};

void TstAccessibilite::initTestCase()
{
    outils::environnementPgPropre();
    serveur = outils::ServeurTest::lire();
    // A failure in initTestCase makes QtTest skip the test functions, so the others can count on a
    // server being there.
    QVERIFY2(serveur.present(), "TARVEL_PG_INFO names no running server");
}

void TstAccessibilite::init()
{
    f = std::make_unique<TFPrinc>();
    // The global pointer has to name the window under test for as long as that window lives.
    FPrinc = f.get();
}

void TstAccessibilite::cleanup()
{
    // Cleared before the window is destroyed, so that FPrinc never points to a deleted form.
    FPrinc = nullptr;
    f.reset();
}

void TstAccessibilite::remplirPourLeServeur(const QString &motDePasse)
{
    outils::remplir(*f, serveur.hote, serveur.port, serveur.base, serveur.utilisateur, motDePasse);
}

void TstAccessibilite::premierFocus()
{
    QVERIFY(outils::montrerEtActiver(*f));
    // The focus can arrive through the event loop after the window is activated, so this polls
    // instead of comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), outils::journal(*f));
}

void TstAccessibilite::ordreTabulation()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QTRY_COMPARE(QApplication::focusWidget(), outils::journal(*f));

    // The walk starts on the log, so "ip" is the first press and "tester" the sixth, which is the
    // 6 of tabulationsJusquATester. The eighth press comes back to the log and closes the loop. A
    // control added to the walk before "tester" changes both this list and that constant.
    const QStringList attendu = {QStringLiteral("ip"),      QStringLiteral("port"),
                                 QStringLiteral("nomBase"), QStringLiteral("nomUtilisateur"),
                                 QStringLiteral("motDePasse"), QStringLiteral("tester"),
                                 QStringLiteral("Effacer"), QStringLiteral("resultat")};
    QStringList parcouru;
    for (qsizetype i = 0; i < attendu.size(); ++i) {
        // Each key goes to the widget that holds the focus at that moment, as a real keyboard
        // would do; sending them all to one widget would not follow the walk.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        parcouru.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    QCOMPARE(parcouru, attendu);
    // Tab moved on; it left nothing in the log.
    QVERIFY(outils::journal(*f)->toPlainText().isEmpty());
}

void TstAccessibilite::toucheSansEffet_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<int>("touche");
    const std::pair<const char *, Qt::Key> touches[] = {
        {"Entrée", Qt::Key_Return}, {"Entrée du pavé", Qt::Key_Enter}, {"Échap", Qt::Key_Escape}};
    // Builds one row for each pair of field and key. The key is stored as an int because the
    // column is declared so, and toucheSansEffet must fetch it with the same type before casting
    // it back to Qt::Key.
    for (const char *nom : nomsChamps) {
        for (const auto &[libelle, touche] : touches)
            QTest::addRow("%s dans %s", libelle, nom) << QString::fromLatin1(nom) << int(touche);
    }
}

void TstAccessibilite::toucheSansEffet()
{
    QFETCH(QString, nom);
    QFETCH(int, touche);

    QVERIFY(outils::montrerEtActiver(*f));
    auto *champ = controle(*f, nom.toLatin1().constData());
    champ->setText(QStringLiteral("valeur"));
    champ->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), champ);
    // A line already there: "Tester" would add to it, "Effacer" would clear it.
    f->ecrireJournal(QStringLiteral("ligne témoin"), clBlack);
    QSignalSpy testerPresse(tester(), &QPushButton::clicked);
    QSignalSpy effacerPresse(effacer(), &QPushButton::clicked);

    QTest::keyClick(champ, static_cast<Qt::Key>(touche));
    // There is no event to wait for when nothing is meant to happen, so the event loop runs for 50
    // ms to let a delayed click show itself before the counts are checked.
    QTest::qWait(50);

    QCOMPARE(testerPresse.count(), 0);
    QCOMPARE(effacerPresse.count(), 0);
    QCOMPARE(messages(), QStringList{QStringLiteral("ligne témoin")});
    QVERIFY(!f->testEnCours());
    QVERIFY(f->isVisible());
    QCOMPARE(champ->text(), QStringLiteral("valeur"));
    QCOMPARE(QApplication::focusWidget(), champ);
}

void TstAccessibilite::focusRenduATester_data()
{
    QTest::addColumn<bool>("auClavier");
    QTest::addColumn<QString>("adresse");
    QTest::addColumn<QString>("motDePasse");
    // The line that the log must contain at the end. It also tells focusRenduATester whether the
    // test is still running once the key or the click has been handled.
    QTest::addColumn<QString>("issue");

    // This one ends inside the click handler: the button is disabled and
    // enabled again before the handler returns.
    QTest::newRow("Espace, échec immédiat") << true << "pas-une-adresse" << "x" << echecImmediat;
    // An empty address keeps the server's own host, and an empty password stands for the server's
    // real one. This row therefore reaches the server with a wrong password, and the next one
    // connects.
    QTest::newRow("Espace, connexion refusée") << true << QString() << "pas-le-bon" << echecSondage;
    QTest::newRow("Espace, connexion établie") << true << QString() << QString() << succes;
    QTest::newRow("clic, connexion établie") << false << QString() << QString() << succes;
}

// Disabling "Tester" moves the focus on to "Effacer"; once the test ends it
// is back on "Tester", so that Space tests again instead of clearing the log.
void TstAccessibilite::focusRenduATester()
{
    QFETCH(bool, auClavier);
    QFETCH(QString, adresse);
    QFETCH(QString, motDePasse);
    QFETCH(QString, issue);

    QVERIFY(outils::montrerEtActiver(*f));
    remplirPourLeServeur(motDePasse.isEmpty() ? serveur.motDePasse : motDePasse);
    if (!adresse.isEmpty())
        controle(*f, "ip")->setText(adresse);
    QTRY_COMPARE(QApplication::focusWidget(), outils::journal(*f));

    // The keyboard rows walk from the log, which holds the focus at this point, so they also rely
    // on the tab order. The mouse row presses the button directly.
    if (auClavier) {
        for (int i = 0; i < tabulationsJusquATester; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tester());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    } else {
        QTest::mouseClick(tester(), Qt::LeftButton);
    }
    // Handling the key or click returns while a connection is still in progress, but
    // "pas-une-adresse" has already failed by then. The checks made during a test are therefore
    // skipped for that row alone.
    QCOMPARE(f->testEnCours(), issue != echecImmediat);
    if (f->testEnCours()) {
        QCOMPARE(QApplication::focusWidget(), effacer());
        // A second start while the first runs is refused and changes nothing.
        const QStringList avant = messages();
        f->testerClick();
        QCOMPARE(messages(), avant);
    }
    outils::attendreFinDuTest(*f, delaiFin);
    QVERIFY2(messages().contains(issue), qPrintable(messages().join('\n')));

    QCOMPARE(QApplication::focusWidget(), tester());
    // A screen reader follows the accessibility tree and not QApplication, so the focus is checked
    // there as well: both must lead to the same button.
    QAccessibleInterface *focalise = accessible(f.get())->focusChild();
    QVERIFY(focalise);
    QCOMPARE(focalise->object(), tester());

    // Space again starts a second test, after the first one's lines.
    const qsizetype lignesDuPremier = messages().size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    outils::attendreFinDuTest(*f, delaiFin);
    // The old line count is also the index of the first new line: after four lines, the second
    // test starts at index 4. The size is checked first because at() must not be given an index
    // past the end.
    QVERIFY(messages().size() > lignesDuPremier);
    QVERIFY(messages().at(lignesDuPremier).startsWith(outils::debutEcho));
    QCOMPARE(QApplication::focusWidget(), tester());
}

void TstAccessibilite::focusLaisseOuLUtilisateurLaMis_data()
{
    QTest::addColumn<bool>("auClavier");
    QTest::addColumn<QString>("destination");

    // From "Effacer", Tab wraps round to the log.
    QTest::newRow("Tab vers le journal") << true << "resultat";
    QTest::newRow("clic dans un champ") << false << "nomBase";
}

// The user moved the focus during the test: it stays where they put it.
void TstAccessibilite::focusLaisseOuLUtilisateurLaMis()
{
    QFETCH(bool, auClavier);
    QFETCH(QString, destination);

    QVERIFY(outils::montrerEtActiver(*f));
    remplirPourLeServeur(serveur.motDePasse);
    // The focus is put on the button directly, since the walk to it is not the subject here. Space
    // then starts the test, and the focus goes to "Effacer" while the button is disabled.
    tester()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), tester());
    QTest::keyClick(tester(), Qt::Key_Space);
    QVERIFY(f->testEnCours());

    auto *voulu = controle<QWidget>(*f, destination.toLatin1().constData());
    if (auClavier)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else
        QTest::mouseClick(voulu, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), voulu);
    // The move has to happen while the test runs. Had the test already ended, the final comparison
    // would say nothing about whether its end leaves the focus alone.
    QVERIFY(f->testEnCours());

    outils::attendreFinDuTest(*f, delaiFin);
    QVERIFY2(messages().contains(succes), qPrintable(messages().join('\n')));
    QCOMPARE(QApplication::focusWidget(), voulu);
}

void TstAccessibilite::focusNonPris_data()
{
    QTest::addColumn<bool>("parAccessibilite");
    QTest::newRow("action « appuyer » d'un lecteur d'écran") << true;
    QTest::newRow("appel du programme") << false;
}

// A test started while the focus is elsewhere leaves it there, during the
// test and after.
void TstAccessibilite::focusNonPris()
{
    QFETCH(bool, parAccessibilite);

    QVERIFY(outils::montrerEtActiver(*f));
    remplirPourLeServeur(serveur.motDePasse);
    auto *champ = controle(*f, "nomUtilisateur");
    champ->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), champ);

    // Neither way of starting goes through the mouse or the keyboard, so the focus has no reason
    // to leave the user name field.
    if (parAccessibilite) {
        QAccessibleActionInterface *actions = accessible(tester())->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
        f->testerClick();
    }
    // The press action may click the button later, from the event loop. The first line in the log
    // shows that the test has started, for both ways of starting it.
    QTRY_VERIFY(!messages().isEmpty());
    QCOMPARE(QApplication::focusWidget(), champ);

    outils::attendreFinDuTest(*f, delaiFin);
    QVERIFY2(messages().contains(succes), qPrintable(messages().join('\n')));
    QCOMPARE(QApplication::focusWidget(), champ);
}

// Closing during a test abandons it without moving the focus back.
void TstAccessibilite::fermetureSansRetourDuFocus()
{
    QVERIFY(outils::montrerEtActiver(*f));
    remplirPourLeServeur(serveur.motDePasse);
    tester()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), tester());
    QTest::keyClick(tester(), Qt::Key_Space);
    QVERIFY(f->testEnCours());
    // This asks the window and not QApplication: a window remembers its own focus widget even
    // after it is closed, when the application's focus no longer lies in it. That allows the same
    // comparison before and after close().
    QCOMPARE(f->focusWidget(), effacer());

    QVERIFY(f->close());
    // Checked without waiting, so the test must be abandoned by the time close() returns.
    QVERIFY(!f->testEnCours());
    QCOMPARE(f->focusWidget(), effacer());
}

// A window named by its caption, not an anonymous pane.
void TstAccessibilite::fenetreAccessible()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QAccessibleInterface *fenetre = accessible(f.get());
    QCOMPARE(fenetre->role(), QAccessible::Window);
    QCOMPARE(fenetre->text(QAccessible::Name), titre);
    QVERIFY(fenetre->state().active);
    // The link is checked in both directions, from the application down to the window and back up,
    // since a reader may walk the tree either way. indexOfChild gives -1 for an interface that is
    // not a child.
    QVERIFY(accessible(qApp)->indexOfChild(fenetre) >= 0);
    QCOMPARE(fenetre->parent()->role(), QAccessible::Application);
}

void TstAccessibilite::champsAccessibles_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("libelle");
    QTest::addColumn<bool>("secret");

    // The expected names are the label texts in full, with the space and the colon. A change to a
    // label in the form has to be repeated here.
    QTest::newRow("adresse") << "ip" << "Adresse IP :" << false;
    QTest::newRow("port") << "port" << "Port :" << false;
    QTest::newRow("base") << "nomBase" << "Nom de la base :" << false;
    QTest::newRow("utilisateur") << "nomUtilisateur" << "Nom d'utilisateur :" << false;
    QTest::newRow("mot de passe") << "motDePasse" << "Mot de passe :" << true;
}

// Each field is announced by its label's text; the password field as one
// (a password role on the bus), and nothing a reader can reach holds its text.
void TstAccessibilite::champsAccessibles()
{
    QFETCH(QString, nom);
    QFETCH(QString, libelle);
    QFETCH(bool, secret);

    QVERIFY(outils::montrerEtActiver(*f));
    auto *champ = controle(*f, nom.toLatin1().constData());
    // The text carries the field's own name, as in "valeur-motDePasse-saisie", so a match can come
    // neither from a label nor from another field.
    const QString saisie = QStringLiteral("valeur-%1-saisie").arg(nom);
    champ->setText(saisie);

    QAccessibleInterface *interface = accessible(champ);
    QCOMPARE(interface->text(QAccessible::Name), libelle);
    QCOMPARE(interface->role(), QAccessible::EditableText);
    QCOMPARE(interface->state().passwordEdit, secret);
    QVERIFY(interface->state().editable);
    QVERIFY(!interface->state().multiLine);
    if (secret) {
        // A reader may still be given something for the password, such as mask characters, so
        // these checks only require that the typed text is absent from the value, the text
        // interface, the name and the description.
        QVERIFY(!interface->text(QAccessible::Value).contains(saisie));
        QVERIFY(!texteAccessible(interface).contains(saisie));
        QVERIFY(!interface->text(QAccessible::Name).contains(saisie));
        QVERIFY(!interface->text(QAccessible::Description).contains(saisie));
    } else {
        QCOMPARE(interface->text(QAccessible::Value), saisie);
        QCOMPARE(texteAccessible(interface), saisie);
    }
}

void TstAccessibilite::boutonsAccessibles_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("legende");
    QTest::newRow("Tester") << "tester" << "Tester";
    QTest::newRow("Effacer") << "Effacer" << "Effacer";
}

void TstAccessibilite::boutonsAccessibles()
{
    QFETCH(QString, nom);
    QFETCH(QString, legende);

    QVERIFY(outils::montrerEtActiver(*f));
    QAccessibleInterface *bouton = accessible(controle<QPushButton>(*f, nom.toLatin1().constData()));
    QCOMPARE(bouton->role(), QAccessible::Button);
    QCOMPARE(bouton->text(QAccessible::Name), legende);
    QVERIFY(bouton->state().focusable);
    // QVERIFY leaves the function on failure, so the next line can use the action interface
    // without risk of a null pointer.
    QVERIFY(bouton->actionInterface());
    QVERIFY(bouton->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// The log is named and described; its lines, stamps included, are read
// through the text interface as they are written.
void TstAccessibilite::journalAccessible()
{
    QVERIFY(outils::montrerEtActiver(*f));
    QTextEdit *pane = outils::journal(*f);
    QAccessibleInterface *journal = accessible(pane);
    QCOMPARE(journal->text(QAccessible::Name), nomDuJournal);
    QCOMPARE(journal->text(QAccessible::Description), descriptionDuJournal);
    QCOMPARE(journal->role(), QAccessible::EditableText);
    QVERIFY(journal->state().multiLine);
    // Nothing sets the focus in this test: the log has it because it is the first focus of the
    // window, the rule that premierFocus checks.
    QVERIFY(journal->state().focused);
    QCOMPARE(texteAccessible(journal), QString());

    remplirPourLeServeur(serveur.motDePasse);
    outils::appuyerSurTester(*f);
    outils::attendreFinDuTest(*f, delaiFin);
    QCOMPARE(texteAccessible(journal), pane->toPlainText());
    QVERIFY(texteAccessible(journal).contains(succes));
    // Any text contains the empty string, so this check needs a server whose password is not
    // empty.
    QVERIFY(!texteAccessible(journal).contains(serveur.motDePasse));

    // Nothing of this shows: the pane holds the lines alone.
    QVERIFY(!pane->toPlainText().contains(nomDuJournal));
    // Qt uses the tool tip as the accessible description when none is set. With an empty tool tip,
    // the description compared above must have been set for itself.
    QVERIFY(pane->toolTip().isEmpty());
    QVERIFY(pane->whatsThis().isEmpty());
}

// A reader that reports text attributes finds each line's colour there.
void TstAccessibilite::couleursDuJournalLisibles()
{
    const std::pair<QString, QColor> ecrits[] = {{QStringLiteral("noire"), clBlack},
                                                 {QStringLiteral("marron"), clMaroon},
                                                 {QStringLiteral("verte"), clGreen},
                                                 {QStringLiteral("rouge"), clRed}};
    // The lines are written straight to the log, so this test needs neither a connection nor a
    // visible window.
    for (const auto &[message, couleur] : ecrits)
        f->ecrireJournal(QStringLiteral("ligne ") + message, couleur);

    QAccessibleTextInterface *texte = accessible(outils::journal(*f))->textInterface();
    QVERIFY(texte);
    const QString tout = texte->text(0, texte->characterCount());
    for (const auto &[message, couleur] : ecrits) {
        // The search is for the message and not for the start of the line, because the stamp comes
        // first. The position then falls on the message's own characters, whose attributes are the
        // ones to read.
        const int position = int(tout.indexOf(QStringLiteral("ligne ") + message));
        QVERIFY(position >= 0);
        int debut = 0;
        int fin = 0;
        // debut and fin receive the bounds of the run of text that shares these attributes. The
        // call requires both, but only the returned string matters here.
        const QString attributs = texte->attributes(position, &debut, &fin);
        // A colour of 255, 0, 0 becomes "color:rgb(255,0,0)", with no spaces, and must match the
        // attribute character for character.
        const QString attendu =
            QStringLiteral("color:rgb(%1,%2,%3)").arg(couleur.red()).arg(couleur.green()).arg(couleur.blue());
        // Attributes are separated by semicolons. Comparing whole entries keeps
        // "background-color:rgb(...)" from passing for the text colour, which a plain substring
        // search would allow.
        QVERIFY2(attributs.split(QLatin1Char(';')).contains(attendu), qPrintable(message + ": " + attributs));
    }
}

// QTEST_MAIN creates the QApplication that widgets need before it runs the tests. The .moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstAccessibilite)
#include "tst_accessibilite_postgres.moc"
