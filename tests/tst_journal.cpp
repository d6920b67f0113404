// The result log: stamped, coloured lines appended as plain text at the end
// of the pane, whatever the user does with the caret.

#include "Journal.h"
#include "MainForm.h"
#include "Outils.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextFragment>
#include <QtTest>

#include <clocale>
#include <ctime>

using outils::Ligne;

namespace {

// Takes the calendar's own numbers and shifts them to what std::tm expects: years since 1900 and
// months from 0, so 2026 and 12 become 126 and 11.
std::tm instant(int annee, int mois, int jour, int heure, int minute, int seconde)
{
    std::tm t{};
    t.tm_year = annee - 1900;
    t.tm_mon = mois - 1;
    t.tm_mday = jour;
    t.tm_hour = heure;
    t.tm_min = minute;
    t.tm_sec = seconde;
    // A negative value makes mktime work out for itself whether summer time applies on that date;
    // a fixed 0 could move the hour of a summer date.
    t.tm_isdst = -1;
    // Called for its effect on t, not for its result: it fills in the day of the week and of the
    // year, which a locale's date format may print.
    std::mktime(&t);
    return t;
}

QString horodatageActuel()
{
    const std::time_t maintenant = std::time(nullptr);
    // One thread: the C library's shared buffer is safe here, and portable.
    return horodatage(*std::localtime(&maintenant));
}

} // namespace

// QtTest runs init and cleanup around each data row, so a test starts with a new window and an
// empty log. Tests write through ecrireJournal, then read the pane back with the outils helpers,
// as plain text or as lines split into stamp, message and colour.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void horodatageCeLocale_data();
    void horodatageCeLocale();
    void ligneEstampilleeEtColoree_data();
    void ligneEstampilleeEtColoree();
    void lignesJamaisFusionneesNiReordonnees();
    void messageSurPlusieursLignes_data();
    void messageSurPlusieursLignes();
    void balisageMontreCommeTexte_data();
    void balisageMontreCommeTexte();
    void ajoutEnFinMalgreLeCurseur_data();
    void ajoutEnFinMalgreLeCurseur();
    void effacerVideLeJournal();
    void derniereLigneVisible();

private:
    // Dereferences fenetre, so it may be called only between init and cleanup.
    QTextEdit *pane() const { return outils::journal(*fenetre); }

    std::unique_ptr<TFPrinc> fenetre;
};

void TestJournal::init()
{
    fenetre = std::make_unique<TFPrinc>();
    fenetre->show();
    // Waits until the window is really on screen, since derniereLigneVisible reads a scroll bar
    // whose range depends on the laid-out size. A failure here keeps the test function from
    // running.
    QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
}

void TestJournal::cleanup()
{
    fenetre.reset();
}

// The time is left out only when hour, minute and second are all zero. The next two rows set a
// single one of them to 1, and noon shows that zero minutes and seconds are not enough.
void TestJournal::horodatageCeLocale_data()
{
    QTest::addColumn<int>("heure");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("seconde");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("minuit pile: la date seule") << 0 << 0 << 0 << "12/15/26";
    QTest::newRow("une seconde après minuit") << 0 << 0 << 1 << "12/15/26 00:00:01";
    QTest::newRow("une minute après minuit") << 0 << 1 << 0 << "12/15/26 00:01:00";
    QTest::newRow("midi pile") << 12 << 0 << 0 << "12/15/26 12:00:00";
    QTest::newRow("dernière seconde du jour") << 23 << 59 << 59 << "12/15/26 23:59:59";
}

// In the C locale the short date and long time are known; the user's own
// locale is read through the same strftime calls.
void TestJournal::horodatageCeLocale()
{
    QFETCH(int, heure);
    QFETCH(int, minute);
    QFETCH(int, seconde);
    QFETCH(QString, attendu);
    // Copied into a std::string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string precedent = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    const QString obtenu = horodatage(instant(2026, 12, 15, heure, minute, seconde));
    // Restored before the comparison: QCOMPARE returns from the function on failure, which would
    // leave the C locale to the tests that follow.
    std::setlocale(LC_TIME, precedent.c_str());
    QCOMPARE(obtenu, attendu);
}

void TestJournal::ligneEstampilleeEtColoree_data()
{
    QTest::addColumn<QColor>("couleur");
    QTest::addColumn<QString>("message");
    QTest::newRow("noir") << clBlack << outils::debutEcho + "hostaddr=";
    QTest::newRow("marron") << clMaroon << "Connexion en cours...";
    QTest::newRow("rouge") << clRed << outils::echecSondage;
    QTest::newRow("vert") << clGreen << outils::succes;
    QTest::newRow("message vide") << clRed << "";
}

void TestJournal::ligneEstampilleeEtColoree()
{
    QFETCH(QColor, couleur);
    QFETCH(QString, message);
    // Pins the two shades to numbers. The colour check below has the same constant on both sides
    // and would not notice if its value changed.
    QCOMPARE(clMaroon, QColor(128, 0, 0));
    QCOMPARE(clGreen, QColor(0, 128, 0));

    // The clock may tick while the line is written, so the stamp is taken before and after and
    // either one is accepted.
    const QString avant = horodatageActuel();
    fenetre->ecrireJournal(message, couleur);
    const QString apres = horodatageActuel();

    const QList<Ligne> lignes = outils::lignes(*pane());
    QCOMPARE(lignes.size(), 1);
    QVERIFY2(lignes[0].horodatage == avant || lignes[0].horodatage == apres, qPrintable(lignes[0].horodatage));
    QCOMPARE(pane()->toPlainText(), QLatin1Char('[') + lignes[0].horodatage + QStringLiteral("] ") + message);
    // An empty message has no text to carry a colour; for that row the stamp and the bare "] "
    // after it are what is checked.
    if (!message.isEmpty()) {
        QCOMPARE(lignes[0].couleur, couleur);
        QVERIFY(lignes[0].uneCouleur);
    }
}

// Neighbouring lines alternate between green for even numbers and red for odd ones, so a line that
// took its neighbour's format would show.
void TestJournal::lignesJamaisFusionneesNiReordonnees()
{
    QStringList ecrits;
    for (int i = 0; i < 200; ++i) {
        ecrits << QStringLiteral("ligne %1").arg(i);
        fenetre->ecrireJournal(ecrits.last(), i % 2 ? clRed : clGreen);
    }
    const QList<Ligne> lignes = outils::lignes(*pane());
    QCOMPARE(outils::messages(*pane()), ecrits);
    for (int i = 0; i < lignes.size(); ++i) {
        QVERIFY(!lignes[i].horodatage.isEmpty());
        QCOMPARE(lignes[i].couleur, i % 2 ? clRed : clGreen);
    }
}

void TestJournal::messageSurPlusieursLignes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("paragraphes");

    QTest::newRow("deux lignes") << "un\ndeux" << QStringList{"un", "deux"};
    QTest::newRow("saut final de libpq sans ligne vide") << "FATAL:  refus\n" << QStringList{"FATAL:  refus"};
    QTest::newRow("plusieurs lignes et saut final")
        << "connection to server failed: Connection refused\n\tIs the server running?\n"
        << QStringList{"connection to server failed: Connection refused", "\tIs the server running?"};
    QTest::newRow("fins de ligne Windows") << "un\r\ndeux\r\n" << QStringList{"un", "deux"};
    QTest::newRow("ligne vide au milieu gardée") << "un\n\ntrois" << QStringList{"un", "", "trois"};
    // Only the last line break is dropped: "un\n\n" becomes "un\n", which still makes two
    // paragraphs, the second one empty.
    QTest::newRow("deux sauts finaux: un seul retiré") << "un\n\n" << QStringList{"un", ""};
}

// The message is written between two others of different colours, to show that it neither joins
// the line before it nor passes its red on to the next.
void TestJournal::messageSurPlusieursLignes()
{
    QFETCH(QString, message);
    QFETCH(QStringList, paragraphes);
    fenetre->ecrireJournal(QStringLiteral("avant"), clBlack);
    fenetre->ecrireJournal(message, clRed);
    fenetre->ecrireJournal(QStringLiteral("après"), clGreen);

    const QList<Ligne> lignes = outils::lignes(*pane());
    QCOMPARE(lignes.size(), paragraphes.size() + 2);
    for (int i = 0; i < paragraphes.size(); ++i) {
        const Ligne &ligne = lignes[i + 1];
        // Only the first paragraph of a message is stamped; the following ones must have an empty
        // stamp.
        QCOMPARE(ligne.horodatage.isEmpty(), i > 0);
        QCOMPARE(ligne.message, paragraphes[i]);
        if (!ligne.message.isEmpty())
            QCOMPARE(ligne.couleur, clRed);
    }
    QCOMPARE(lignes.last().message, QString("après"));
    QCOMPARE(lignes.last().couleur, clGreen);
}

// The entity row holds no tag at all: it would catch text that is merely unescaped, "&amp;"
// turning into "&".
void TestJournal::balisageMontreCommeTexte_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("gras") << "<b>gras</b>";
    QTest::newRow("entité") << "&amp; &lt;";
    QTest::newRow("image d'un fichier local") << "<img src=\"/etc/hostname\">";
    QTest::newRow("lien") << "<a href=\"file:///\">x</a>";
    QTest::newRow("document html") << "<html><body><h1>titre</h1></body></html>";
}

// A field or a server's error text may hold markup; it must show as typed,
// and nothing it names may be loaded.
void TestJournal::balisageMontreCommeTexte()
{
    QFETCH(QString, message);
    fenetre->ecrireJournal(message, clRed);

    QCOMPARE(outils::messages(*pane()), QStringList{message});
    // Plain text says nothing of formatting, so each fragment is also examined for an image, a
    // link or a weight above normal, as bold or a heading would give.
    for (QTextBlock bloc = pane()->document()->begin(); bloc.isValid(); bloc = bloc.next()) {
        for (auto it = bloc.begin(); !it.atEnd(); ++it) {
            QVERIFY(!it.fragment().charFormat().isImageFormat());
            QVERIFY(!it.fragment().charFormat().isAnchor());
            QVERIFY(it.fragment().charFormat().fontWeight() <= QFont::Normal);
        }
    }
}

// Positions count characters from the start of the document, stamp included; equal values make a
// bare caret, different ones a selection.
void TestJournal::ajoutEnFinMalgreLeCurseur_data()
{
    QTest::addColumn<int>("debut");
    QTest::addColumn<int>("fin");
    QTest::newRow("curseur au début") << 0 << 0;
    QTest::newRow("curseur au milieu de la première ligne") << 5 << 5;
    QTest::newRow("sélection dans la première ligne") << 2 << 9;
    QTest::newRow("sélection sur deux lignes") << 3 << 40;
}

void TestJournal::ajoutEnFinMalgreLeCurseur()
{
    QFETCH(int, debut);
    QFETCH(int, fin);
    fenetre->ecrireJournal(QStringLiteral("première ligne du journal"), clGreen);
    fenetre->ecrireJournal(QStringLiteral("deuxième ligne du journal"), clMaroon);
    QTextCursor utilisateur = pane()->textCursor();
    utilisateur.setPosition(debut);
    // KeepAnchor leaves the anchor at debut and moves only the caret, which selects the text
    // between them.
    utilisateur.setPosition(fin, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the pane sees the new selection only once it is set back.
    pane()->setTextCursor(utilisateur);
    const QString selection = pane()->textCursor().selectedText();

    fenetre->ecrireJournal(QStringLiteral("troisième"), clRed);

    QCOMPARE(outils::messages(*pane()),
             (QStringList{"première ligne du journal", "deuxième ligne du journal", "troisième"}));
    const QList<Ligne> lignes = outils::lignes(*pane());
    QCOMPARE(lignes[0].couleur, clGreen);
    // Text inserted at the caret, inside an older line, would give that line a second colour.
    QVERIFY(lignes[0].uneCouleur);
    QCOMPARE(lignes[1].couleur, clMaroon);
    QVERIFY(lignes[1].uneCouleur);
    QCOMPARE(lignes[2].couleur, clRed);
    // The user's selection must survive the append, with the same bounds and the same text.
    QCOMPARE(pane()->textCursor().selectionStart(), debut);
    QCOMPARE(pane()->textCursor().selectionEnd(), fin);
    QCOMPARE(pane()->textCursor().selectedText(), selection);
}

void TestJournal::effacerVideLeJournal()
{
    fenetre->ecrireJournal(QStringLiteral("ancienne"), clRed);
    fenetre->ecrireJournal(QStringLiteral("ancienne aussi"), clGreen);
    QTest::mouseClick(outils::controle<QPushButton>(*fenetre, "Effacer"), Qt::LeftButton);
    QCOMPARE(pane()->toPlainText(), QString());

    fenetre->ecrireJournal(QStringLiteral("nouvelle"), clMaroon);
    const QList<Ligne> lignes = outils::lignes(*pane());
    QCOMPARE(lignes.size(), 1);
    // An emptied document still has one empty block. The next line must fill it, not start a new
    // paragraph below a blank one.
    QCOMPARE(pane()->document()->blockCount(), 1);
    QCOMPARE(lignes[0].message, QString("nouvelle"));
    QCOMPARE(lignes[0].couleur, clMaroon);
}

void TestJournal::derniereLigneVisible()
{
    for (int i = 0; i < 100; ++i)
        fenetre->ecrireJournal(QStringLiteral("ligne %1").arg(i), clBlack);
    QScrollBar *barre = pane()->verticalScrollBar();
    // Without this check the next one could pass for nothing: if all lines fitted in the pane,
    // value and maximum would both be 0.
    QVERIFY(barre->maximum() > 0);
    QCOMPARE(barre->value(), barre->maximum());
}

// Supplies main() and the application object that must exist before init creates a window. The
// .moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
