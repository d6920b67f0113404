// The settings file: the reader's rules on a table of files, and the real
// window reading tarvel.ini beside its executable without ever changing it.

#include "LecteurIni.h"
#include "MainForm.h"
#include "Outils.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <QHash>

#include <vector>

#include <windows.h>
#endif

#include <initializer_list>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The order matters: valeurs, lire, lireAvecWindows and champs all give their five values in this
// order, so lists are compared position by position, and octetsAleatoires takes index 1 for the
// port. The names also serve to find the window's fields.
const QStringList cles{u"ip"_s, u"port"_s, u"nomBase"_s, u"nomUtilisateur"_s, u"motDePasse"_s};

// What the reader gives for a key it did not find, told apart from an empty value.
const QString absent = u"<absent>"_s;

// The five values in key order; a key not named is expected absent.
QStringList valeurs(std::initializer_list<std::pair<QString, QString>> trouvees = {})
{
    // Every place starts as absent, so valeurs() with no argument describes a file in which no key
    // is found.
    QStringList resultat(cles.size(), absent);
    // A name must be spelled exactly as in cles: indexOf is case-sensitive and gives -1 for an
    // unknown name, which is no valid index.
    for (const auto &[cle, valeur] : trouvees)
        resultat[cles.indexOf(cle)] = valeur;
    return resultat;
}

// The window shows an absent key as an empty field.
QStringList dansLesChamps(QStringList attendues)
{
    for (QString &valeur : attendues) {
        if (valeur == absent)
            valeur.clear();
    }
    return attendues;
}

// The absent marker goes in as the default value, so a key written with nothing after its equals
// sign comes back empty and a missing one comes back as the marker.
QStringList lire(const LecteurIni &ini)
{
    QStringList lues;
    for (const QString &cle : cles)
        lues.append(ini.lireChaine(u"general"_s, cle, absent));
    return lues;
}

// Writes each UTF-16 unit of the text as two bytes: é (U+00E9) becomes E9 00 in little-endian
// order and 00 E9 in big-endian. A character beyond U+FFFF, such as 𝄞, is already two units in a
// QString and so takes four bytes.
QByteArray utf16(const QString &texte, bool grandBoutiste, bool avecBom = true)
{
    QByteArray octets;
    const auto ajouter = [&](char16_t unite) {
        const char fort = char(unite >> 8), faible = char(unite & 0xFF);
        octets.append(grandBoutiste ? fort : faible).append(grandBoutiste ? faible : fort);
    };
    // The mark goes through the same lambda as the text, so its own bytes, FF FE or FE FF, tell
    // the order of what follows.
    if (avecBom)
        ajouter(0xFEFF);
    for (const QChar c : texte)
        ajouter(c.unicode());
    return octets;
}

// The window built here runs inside the test's own process, so the folder beside its executable is
// the test's folder.
QString cheminIni()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"tarvel.ini"_s);
}

void ecrireIni(const QByteArray &octets)
{
    QFile fichier(cheminIni());
    QVERIFY(fichier.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(fichier.write(octets), octets.size());
    // Closed before the date is set: a buffered write that reached the disk afterwards would put
    // today's date back.
    fichier.close();
    // Far in the past, so that any rewrite, even within the same second, shows.
    const QDateTime autrefois(QDate(2021, 3, 4), QTime(5, 6, 7, 890));
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    QVERIFY(fichier.setFileTime(autrefois, QFileDevice::FileModificationTime));
    QVERIFY(fichier.setFileTime(autrefois, QFileDevice::FileAccessTime));
}

// Everything of the executable's folder that the window could change.
struct Instantane
{
    // Names only, hidden and system entries included, so a temporary or backup copy left beside
    // the settings shows as an extra entry.
    QStringList entrees;
    bool estFichier = false;
    QByteArray contenu;
    // On Unix the metadata time moves even when a program rewrites a file and then puts its old
    // modification date back.
    QDateTime modification, changementMeta;
    QFileDevice::Permissions permissions;

    static Instantane prendre()
    {
        Instantane etat;
        etat.entrees = QDir(QCoreApplication::applicationDirPath())
                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QFileInfo info(cheminIni());
        // isFile follows a link to its target, hence the second test. For a missing file, a
        // folder, a pipe or a link this stays false, the other fields keep their defaults and
        // nothing is opened: opening a pipe here would block the test itself.
        etat.estFichier = info.isFile() && !info.isSymLink();
        if (etat.estFichier) {
            etat.modification = info.lastModified();
            etat.changementMeta = info.metadataChangeTime();
            etat.permissions = info.permissions();
            QFile fichier(cheminIni());
            // A file that refuses reading leaves the contents empty in both snapshots; its dates
            // and permissions are still compared.
            if (fichier.open(QIODevice::ReadOnly))
                etat.contenu = fichier.readAll();
        }
        return etat;
    }
};

#ifdef Q_OS_WIN
// The same file read by Windows' own profile reader.
QStringList lireAvecWindows(const QByteArray &octets)
{
    QTemporaryDir dossier;
    // The full path is needed: given a bare file name, Windows' profile functions look in the
    // Windows directory.
    const QString chemin = QDir::toNativeSeparators(dossier.filePath(u"tarvel.ini"_s));
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(octets) != octets.size())
        return {};
    fichier.close();
    // Room for the longest value of the table, 100 000 UTF-16 units, and its terminating null; the
    // function cuts off what does not fit its buffer.
    std::vector<wchar_t> tampon(200'000);
    QStringList lues;
    for (const QString &cle : cles) {
        const DWORD longueur = GetPrivateProfileStringW(
            L"general", reinterpret_cast<const wchar_t *>(cle.utf16()),
            reinterpret_cast<const wchar_t *>(absent.utf16()), tampon.data(), DWORD(tampon.size()),
            reinterpret_cast<const wchar_t *>(chemin.utf16()));
        lues.append(QString::fromWCharArray(tampon.data(), int(longueur)));
    }
    return lues;
}

// Rows of the reader's table where the program reads otherwise than Windows
// does, on purpose. The suite runs, as the program does, with UTF-8 as its
// ANSI code page (the manifest's): Windows then reads a file without a
// byte-order mark as UTF-8, as the program does, and turns each byte that is
// not UTF-8 into U+FFFD.
const QHash<QString, QString> ecartsVoulus{
    {u"Windows-1252"_s,
     u"a file that is not valid UTF-8 is read as Windows-1252, as an older Windows editor wrote it: "
     "Windows, reading it in the UTF-8 code page, puts U+FFFD for each accented letter"_s},
    {u"Windows-1252 de 0x80 a 0x9F"_s, u"Windows-1252, as above"_s},
    {u"un octet invalide fait lire tout le fichier en Windows-1252"_s, u"Windows-1252, as above"_s},
    {u"octets NUL"_s,
     u"a line's text ends at its first NUL byte, so that no key is made of what hides behind one; "
     "Wine's reader reads on past it"_s},
};
#endif

// Each field is looked up by its key's name, so the window's controls must keep the names listed
// in cles.
QStringList champs(const TFPrinc &fenetre)
{
    QStringList textes;
    for (const QString &cle : cles)
        textes.append(outils::controle(fenetre, cle.toLatin1().constData())->text());
    return textes;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with each _data slot feeding
// the one of the same name; the two helpers at the end are not slots and so are not run as tests.
// The tests of the window share one path beside the executable, which is why it is cleared before
// the first test and after each row.
class TstReglages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void regles_data();
    void regles();
    void commeWindows_data();
    void commeWindows();
    void octetsAleatoires();

    void fenetre_data();
    void fenetre();
    void sansFichier();
    void dossierAuLieuDuFichier();
    void tubeAuLieuDuFichier();
    void fichierIllisible();
    void lectureQuiEchoue();
    void repertoireCourantIgnore();

private:
    void verifierFenetre(const QStringList &attendus);
    void supprimerIni();
};

void TstReglages::initTestCase()
{
    outils::environnementPgPropre();
    // Clears what an interrupted earlier run may have left, as cleanup comes only after a test.
    supprimerIni();
}

// Runs after each data row, failed ones included, so the next one starts with nothing at the path.
void TstReglages::cleanup()
{
    supprimerIni();
}

void TstReglages::supprimerIni()
{
    const QFileInfo info(cheminIni());
    // isDir follows links, so a link to a folder is told apart here and removed as a link, its
    // target left alone.
    if (info.isDir() && !info.isSymLink())
        QDir(cheminIni()).removeRecursively();
    else
        QFile::remove(cheminIni());
    // The state of the path decides, not the result of the removal, which also fails when there
    // was nothing to remove. exists() is false for a link whose target is missing, hence the
    // separate link test.
    QVERIFY(!QFileInfo(cheminIni()).exists() && !QFileInfo(cheminIni()).isSymLink());
}

// Each row gives the raw bytes of a file and the five values expected in key order. The rows also
// serve commeWindows, where ecartsVoulus is looked up by row name: a row renamed here must be
// renamed there.
void TstReglages::regles_data()
{
    QTest::addColumn<QByteArray>("fichier");
    QTest::addColumn<QStringList>("attendues");

    QTest::newRow("les cinq cles")
        << "[general]\nip=10.1.2.3\nport=5432\nnomBase=compta\nnomUtilisateur=alice\nmotDePasse=s3cret\n"_ba
        << QStringList{u"10.1.2.3"_s, u"5432"_s, u"compta"_s, u"alice"_s, u"s3cret"_s};
    QTest::newRow("fichier vide") << QByteArray() << valeurs();
    QTest::newRow("section general avec port seul") << "[general]\nport=5433\n"_ba << valeurs({{u"port"_s, u"5433"_s}});
    QTest::newRow("cles sous une autre section")
        << "[autre]\nip=10.0.0.1\nport=5432\nnomBase=b\nnomUtilisateur=u\nmotDePasse=m\n"_ba << valeurs();
    QTest::newRow("cle hors de toute section ignoree")
        << "ip=10.0.0.1\n[general]\nport=5432\n"_ba << valeurs({{u"port"_s, u"5432"_s}});
    QTest::newRow("noms de section et de cle sans casse")
        << "[GENERAL]\nIP=a\nPORT=b\nNOMBASE=c\nnomutilisateur=d\nMotDePasse=e\n"_ba
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    QTest::newRow("en-tete general avec blancs et casse")
        << "  [ GeNeRaL ]  \t\nport=1\n"_ba << valeurs({{u"port"_s, u"1"_s}});
    // Without its closing bracket the line opens no section, so port stands outside any section
    // and is not found.
    QTest::newRow("en-tete [general non ferme") << "[general\nport=1\n"_ba << valeurs();
    QTest::newRow("en-tete non ferme ne change pas de section")
        << "[general]\nip=a\n[autre\nport=b\n"_ba << valeurs({{u"ip"_s, u"a"_s}, {u"port"_s, u"b"_s}});
    QTest::newRow("texte apres le crochet fermant")
        << "[general] ; principale\nport=1\n"_ba << valeurs({{u"port"_s, u"1"_s}});

    QTest::newRow("blancs autour des noms et des valeurs")
        << "[general]\n \t ip \t=  10.0.0.1 \t \nport\t=\t5432\n"_ba
        << valeurs({{u"ip"_s, u"10.0.0.1"_s}, {u"port"_s, u"5432"_s}});
    // C2 A0 is the no-break space in UTF-8. QString::trimmed would remove it, so the row fails if
    // values are trimmed that way; only ordinary blanks may go.
    QTest::newRow("blancs insecables gardes")
        << "[general]\nmotDePasse=\xC2\xA0pass\xC2\xA0\n"_ba << valeurs({{u"motDePasse"_s, u"\u00A0pass\u00A0"_s}});
    QTest::newRow("guillemets doubles retires")
        << "[general]\nmotDePasse=\"mot de passe\"\n"_ba << valeurs({{u"motDePasse"_s, u"mot de passe"_s}});
    QTest::newRow("apostrophes retirees")
        << "[general]\nmotDePasse='mot de passe'\n"_ba << valeurs({{u"motDePasse"_s, u"mot de passe"_s}});
    // The outer blanks go first, then the quotes: what is left between them, a blank at each end
    // included, is the value.
    QTest::newRow("guillemets gardent les blancs interieurs")
        << "[general]\nmotDePasse=  \" a b \"  \n"_ba << valeurs({{u"motDePasse"_s, u" a b "_s}});
    QTest::newRow("une seule paire de guillemets retiree")
        << "[general]\nmotDePasse=\"\"a\"b\"\"\n"_ba << valeurs({{u"motDePasse"_s, u"\"a\"b\""_s}});
    QTest::newRow("guillemet d'un seul cote")
        << "[general]\nip=\"abc\nport=abc'\n"_ba << valeurs({{u"ip"_s, u"\"abc"_s}, {u"port"_s, u"abc'"_s}});
    QTest::newRow("guillemets differents")
        << "[general]\nmotDePasse=\"abc'\n"_ba << valeurs({{u"motDePasse"_s, u"\"abc'"_s}});
    QTest::newRow("valeur faite de deux guillemets")
        << "[general]\nmotDePasse=\"\"\nnomBase=''\n"_ba << valeurs({{u"motDePasse"_s, QString()}, {u"nomBase"_s, QString()}});
    // One character is both the first and the last here, so a pair of quotes takes a length of at
    // least two.
    QTest::newRow("guillemet seul")
        << "[general]\nmotDePasse=\"\n"_ba << valeurs({{u"motDePasse"_s, u"\""_s}});
    // A key with nothing after the equals sign is present and empty, which is not the same as
    // absent.
    QTest::newRow("valeur vide presente")
        << "[general]\nip=\nport=   \n"_ba << valeurs({{u"ip"_s, QString()}, {u"port"_s, QString()}});

    QTest::newRow("premiere de cles repetees")
        << "[general]\nip=a\nip=b\nIP=c\n"_ba << valeurs({{u"ip"_s, u"a"_s}});
    // The first [general] ends at [autre] for good: port=c in the second one stays absent, even
    // though the first gave no port.
    QTest::newRow("section repetee: seule la premiere est lue")
        << "[general]\nip=a\n[autre]\nport=x\n[General]\nip=b\nport=c\n"_ba << valeurs({{u"ip"_s, u"a"_s}});
    QTest::newRow("premiere section vide: la repetee n'est pas lue")
        << "[general]\n[autre]\nip=x\n[general]\nip=b\n"_ba << valeurs();
    QTest::newRow("ligne sans egal ignoree")
        << "[general]\nport\nip 10.0.0.1\nnomBase=b\n"_ba << valeurs({{u"nomBase"_s, u"b"_s}});
    QTest::newRow("ligne commentaire ignoree")
        << "[general]\n;ip=a\n  \t; port=b\nip=c\n"_ba << valeurs({{u"ip"_s, u"c"_s}});
    // The hash is part of the name: the first line defines a key called #ip, so ip stays absent.
    QTest::newRow("diese sans role")
        << "[general]\n#ip=a\nport=#1\n"_ba << valeurs({{u"port"_s, u"#1"_s}});
    QTest::newRow("point-virgule en fin de ligne garde")
        << "[general]\nport=5432 ; dev\n"_ba << valeurs({{u"port"_s, u"5432 ; dev"_s}});
    QTest::newRow("valeur commencant par un point-virgule")
        << "[general]\nmotDePasse=;abc;\n"_ba << valeurs({{u"motDePasse"_s, u";abc;"_s}});
    QTest::newRow("virgules sans liste")
        << "[general]\nnomBase=a, b,c\n"_ba << valeurs({{u"nomBase"_s, u"a, b,c"_s}});
    // The line is split at its first equals sign only, and the rest, =a=b ==, is the value.
    QTest::newRow("egal dans la valeur")
        << "[general]\nnomBase==a=b ==\n"_ba << valeurs({{u"nomBase"_s, u"=a=b =="_s}});
    // In these raw strings \n and \t are a backslash and a letter. QSettings would decode such
    // escapes and split the value at its comma; here each character must come through as written.
    QTest::newRow("caracteres gardes tels quels")
        << R"([general]
motDePasse=a,b;c#d=e\f\\g%h%%USERNAME%${x}\n\t\"q
)"_ba << valeurs({{u"motDePasse"_s, uR"(a,b;c#d=e\f\\g%h%%USERNAME%${x}\n\t\"q)"_s}});
    QTest::newRow("antislash final sans suite de ligne")
        << "[general]\nip=a\\\nport=b\n"_ba << valeurs({{u"ip"_s, u"a\\"_s}, {u"port"_s, u"b"_s}});

    QTest::newRow("fins de ligne CRLF")
        << "[general]\r\nip=a\r\nport=b\r\n"_ba << valeurs({{u"ip"_s, u"a"_s}, {u"port"_s, u"b"_s}});
    QTest::newRow("fins de ligne CR seul")
        << "[general]\rip=a\rport=b\r"_ba << valeurs({{u"ip"_s, u"a"_s}, {u"port"_s, u"b"_s}});
    QTest::newRow("fins de ligne melangees et lignes vides")
        << "\r\n[general]\r\r\nip=a\n\nport=b\r\n\rnomBase=c"_ba
        << valeurs({{u"ip"_s, u"a"_s}, {u"port"_s, u"b"_s}, {u"nomBase"_s, u"c"_s}});
    QTest::newRow("derniere ligne sans fin")
        << "[general]\nmotDePasse=fin"_ba << valeurs({{u"motDePasse"_s, u"fin"_s}});

    QTest::newRow("UTF-8 sans BOM")
        << "[general]\nmotDePasse=été€✓𝄞\n"_ba << valeurs({{u"motDePasse"_s, u"été€✓𝄞"_s}});
    QTest::newRow("UTF-8 avec BOM")
        << "\xEF\xBB\xBF[general]\nip=é\n"_ba << valeurs({{u"ip"_s, u"é"_s}});
    // With the UTF-8 mark present, a bad byte becomes U+FFFD and does not turn the file into
    // Windows-1252. The b is written \x62 because it is a hexadecimal digit: \xFFb would be read
    // as a single escape.
    QTest::newRow("UTF-8 avec BOM et octet invalide")
        << "\xEF\xBB\xBF[general]\nip=a\xFF\x62\n"_ba << valeurs({{u"ip"_s, u"a\uFFFDb"_s}});
    QTest::newRow("UTF-16 LE avec BOM")
        << utf16(u"[general]\r\nmotDePasse=pâté;€𝄞\r\n"_s, false) << valeurs({{u"motDePasse"_s, u"pâté;€𝄞"_s}});
    QTest::newRow("UTF-16 BE avec BOM")
        << utf16(u"[general]\r\nmotDePasse=pâté;€𝄞\r\n"_s, true) << valeurs({{u"motDePasse"_s, u"pâté;€𝄞"_s}});
    // Each ASCII letter is followed by a NUL byte, and a line ends at its first NUL: the header is
    // cut down to its bracket and no section opens.
    QTest::newRow("UTF-16 sans BOM non reconnu")
        << utf16(u"[general]\r\nport=5432\r\n"_s, false, false) << valeurs();
    QTest::newRow("Windows-1252")
        << "[general]\nmotDePasse=caf\xE9 \x80 l\x92\xE9t\xE9\n"_ba << valeurs({{u"motDePasse"_s, u"café € l’été"_s}});
    // Bytes 81, 8D, 8F, 90 and 9D have no character in Windows-1252; they are expected as the
    // control character of the same number, 0x81 as U+0081.
    QTest::newRow("Windows-1252 de 0x80 a 0x9F")
        << "[general]\nmotDePasse=\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
           "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\n"_ba
        << valeurs({{u"motDePasse"_s, u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"_s}});
    // C3 A9 alone would be a valid é, but the lone E9 further on is not UTF-8, so both lines are
    // read as Windows-1252 and C3 A9 gives the two characters Ã and ©.
    QTest::newRow("un octet invalide fait lire tout le fichier en Windows-1252")
        << "[general]\nip=\xC3\xA9\nport=\xE9\n"_ba << valeurs({{u"ip"_s, u"Ã©"_s}, {u"port"_s, u"é"_s}});
    // The port line begins with a NUL and so is empty; the motDePasse line is cut before its
    // equals sign and so defines no key.
    QTest::newRow("octets NUL")
        << "[general]\nip=1\0x\n\0port=2\nnomBase=b\0\nmotDePasse\0=m\n"_ba
        << valeurs({{u"ip"_s, u"1"_s}, {u"nomBase"_s, u"b"_s}});

    QString longue;
    // The running numbers (0é;1é;2é;...) make a lost or repeated stretch show, not just a wrong
    // length. The port written after the value shows that reading goes on past it.
    for (int i = 0; longue.size() < 100'000; ++i)
        longue += QString::number(i) + u"é;"_s;
    longue.truncate(100'000);
    QTest::newRow("valeur de 100 000 caracteres")
        << "[general]\nmotDePasse=" + longue.toUtf8() + "\nport=1\n" << valeurs({{u"motDePasse"_s, longue}, {u"port"_s, u"1"_s}});
}

void TstReglages::regles()
{
    QFETCH(QByteArray, fichier);
    QFETCH(QStringList, attendues);
    QCOMPARE(lire(LecteurIni::depuisOctets(fichier)), attendues);
}

void TstReglages::commeWindows_data()
{
    // Qt Test pairs a test with its data by name, so this slot only passes on the same rows.
    regles_data();
}

// Every row of the reader's table, read as well by Windows' own reader: the
// two agree, but where the program differs on purpose.
void TstReglages::commeWindows()
{
#ifdef Q_OS_WIN
    QFETCH(QByteArray, fichier);
    QFETCH(QStringList, attendues);
    const QStringList windows = lireAvecWindows(fichier);
    const QString ecart = ecartsVoulus.value(QString::fromUtf8(QTest::currentDataTag()));
    // A listed row must really differ: an entry that no longer holds fails the test instead of
    // lingering in the list.
    if (ecart.isEmpty())
        QCOMPARE(windows, attendues);
    else
        QVERIFY2(windows != attendues, qPrintable(u"expected to differ: "_s + ecart));
#else
    QSKIP("Windows' own profile reader is there on Windows only");
#endif
}

// Whatever the bytes, reading ends, gives no line break, and gives the same
// twice; a section written after the garbage is still read.
void TstReglages::octetsAleatoires()
{
    // Holds the syntax characters, the bytes of the byte-order marks and the letters of general,
    // ip and port, so that headers, keys and encodings can arise by chance. The _ba literal keeps
    // the NUL in the middle.
    static const QByteArray alphabet = "[]=;\"' \t\r\n\0\xFF\xFE\xEF\xBB\xBF\x80\xC3generalipot"_ba;
    // A fixed seed gives the same 500 files on each run, so a failure can be repeated; its bytes
    // are printed in hexadecimal.
    QRandomGenerator hasard(20240501);
    for (int essai = 0; essai < 500; ++essai) {
        QByteArray octets(int(hasard.bounded(2000)), Qt::Uninitialized);
        for (char &octet : octets) {
            octet = hasard.bounded(2) ? alphabet[hasard.bounded(int(alphabet.size()))]
                                      : char(hasard.bounded(256));
        }
        const QStringList lues = lire(LecteurIni::depuisOctets(octets));
        for (const QString &valeur : lues) {
            QVERIFY2(!valeur.contains(u'\n') && !valeur.contains(u'\r') && !valeur.contains(QChar(u'\0')),
                     qPrintable(octets.toHex()));
        }
        QCOMPARE(lire(LecteurIni::depuisOctets(octets)), lues);
        // The line break in front keeps a byte-order mark in the garbage from standing first,
        // where it would turn the ASCII section at the end into UTF-16. The one after the garbage
        // ends its last line, so that the header starts a line of its own.
        const QStringList suivies = lire(LecteurIni::depuisOctets("\n" + octets + "\n[general]\nport=5432\n"));
        // Index 1 is the port. The second condition allows for garbage that gives a port by
        // itself, since the first section and the first key win.
        QVERIFY2(suivies[1] == u"5432"_s || lues[1] != absent, qPrintable(octets.toHex()));
    }
}

// Builds the window as the program does and checks what it shows, then uses
// it as a user would (types in every field, closes it) and checks that the
// folder beside the executable, the file above all, is as it was.
void TstReglages::verifierFenetre(const QStringList &attendus)
{
    // Taken before the window exists, so that whatever its constructor might write counts as a
    // change.
    const Instantane avant = Instantane::prendre();
    auto fenetre = std::make_unique<TFPrinc>();
    fenetre->show();
    QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
    QCOMPARE(champs(*fenetre), attendus);
    for (const QString &cle : cles) {
        QLineEdit *champ = outils::controle(*fenetre, cle.toLatin1().constData());
        // With the old text selected, the typing replaces it: each field then differs from the
        // file, and a window that saved its fields would be found out.
        champ->selectAll();
        QTest::keyClicks(champ, "modifie ;x");
    }
    // Closing, destroying and then handling the pending events goes through the moments at which a
    // window might save, all before the second snapshot.
    fenetre->close();
    fenetre.reset();
    QCoreApplication::processEvents();

    const Instantane apres = Instantane::prendre();
    QCOMPARE(apres.entrees, avant.entrees);
    QCOMPARE(apres.estFichier, avant.estFichier);
    QCOMPARE(apres.contenu, avant.contenu);
    QCOMPARE(apres.modification, avant.modification);
    QCOMPARE(apres.changementMeta, avant.changementMeta);
    QCOMPARE(apres.permissions, avant.permissions);
}

void TstReglages::fenetre_data()
{
    QTest::addColumn<QByteArray>("fichier");
    QTest::addColumn<QStringList>("attendus");

    // The password starts with a semicolon, so its quotes do not enclose the value and stay in it.
    QTest::newRow("UTF-8 CRLF, mot de passe accentue avec point-virgule")
        << "[general]\r\nip=192.168.10.20\r\nport=5433\r\nnomBase=compta_été\r\nnomUtilisateur=Zoé\r\n"
           "motDePasse=;pâté; l’été \"x\"\r\n"_ba
        << QStringList{u"192.168.10.20"_s, u"5433"_s, u"compta_été"_s, u"Zoé"_s, u";pâté; l’été \"x\""_s};
    // The quotes keep the blank after the euro sign. The missing keys are expected as empty
    // strings, not as the marker, because that is what their fields show.
    QTest::newRow("Windows-1252, port seul et mot de passe")
        << "[General]\nport=6543\nmotDePasse=\"p\xE2t\xE9;\x80 \"\n"_ba
        << QStringList{QString(), u"6543"_s, QString(), QString(), u"pâté;€ "_s};
    QTest::newRow("UTF-16 LE avec BOM")
        << utf16(u"[general]\r\nnomUtilisateur=Zoé\r\nmotDePasse=mot;de;passe\r\n"_s, false)
        << QStringList{QString(), QString(), QString(), u"Zoé"_s, u"mot;de;passe"_s};
    // 99 999 x and one é make 100 000 characters, with the accent last so that a cut shows.
    // QLineEdit stops at 32 767 characters by default, so the field needs a higher limit for this
    // row to pass.
    const QString longue = QString(99'999, u'x') + u'é';
    QTest::newRow("mot de passe de 100 000 caracteres")
        << "[general]\nmotDePasse=" + longue.toUtf8() + "\n" << dansLesChamps(valeurs({{u"motDePasse"_s, longue}}));
}

void TstReglages::fenetre()
{
    QFETCH(QByteArray, fichier);
    QFETCH(QStringList, attendus);
    ecrireIni(fichier);
    verifierFenetre(attendus);
}

void TstReglages::sansFichier()
{
    verifierFenetre(dansLesChamps(valeurs()));
    QVERIFY(!QFileInfo::exists(cheminIni()));
}

void TstReglages::dossierAuLieuDuFichier()
{
    QVERIFY(QDir().mkpath(cheminIni()));
    verifierFenetre(dansLesChamps(valeurs()));
    QVERIFY(QFileInfo(cheminIni()).isDir());
    // The snapshots hold only the folder's name, not what is in it, so its emptiness is checked
    // apart.
    QVERIFY(QDir(cheminIni()).isEmpty());
}

// Opening a named pipe for reading would wait for a writer forever, and the
// window with it.
void TstReglages::tubeAuLieuDuFichier()
{
#ifdef Q_OS_UNIX
    // The snapshots never open the pipe, as it is no regular file: only the window could get stuck
    // on it.
    QCOMPARE(mkfifo(QFile::encodeName(cheminIni()).constData(), 0644), 0);
    verifierFenetre(dansLesChamps(valeurs()));
#else
    QSKIP("named pipes are a Unix matter");
#endif
}

void TstReglages::fichierIllisible()
{
#ifdef Q_OS_WIN
    QSKIP("Qt sets no permission on Windows that withholds reading");
#endif
    ecrireIni("[general]\nport=5432\n"_ba);
    // Permissions are withdrawn only after ecrireIni, which has to open the file itself. On Unix
    // cleanup can still remove it, as that depends on the folder's permissions.
    QVERIFY(QFile::setPermissions(cheminIni(), QFileDevice::Permissions()));
    // Root reads it all the same, and so does the program then.
    const bool lisible = QFile(cheminIni()).open(QIODevice::ReadOnly);
    verifierFenetre(dansLesChamps(lisible ? valeurs({{u"port"_s, u"5432"_s}}) : valeurs()));
}

// A file that opens but fails at its first read, for root as for anyone.
void TstReglages::lectureQuiEchoue()
{
#ifdef Q_OS_LINUX
    // Opening this file works, but a read at its start fails because nothing is mapped at address
    // zero. The snapshots see a link and do not read through it.
    QVERIFY(QFile::link(u"/proc/self/mem"_s, cheminIni()));
    verifierFenetre(dansLesChamps(valeurs()));
#else
    QSKIP("needs Linux's /proc");
#endif
}

void TstReglages::repertoireCourantIgnore()
{
    QTemporaryDir ailleurs;
    QVERIFY(ailleurs.isValid());
    QFile leurre(ailleurs.filePath(u"tarvel.ini"_s));
    QVERIFY(leurre.open(QIODevice::WriteOnly));
    // Were the current folder searched, the ip field would show this value.
    leurre.write("[general]\nip=ailleurs\n");
    leurre.close();
    const QString courant = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ailleurs.path()));
    // Puts the current folder back even if a check returns early. Declared after the temporary
    // folder, the guard runs before that folder is deleted, so the process is no longer inside it
    // by then.
    const auto retour = qScopeGuard([&] { QDir::setCurrent(courant); });

    verifierFenetre(dansLesChamps(valeurs()));
    // A failed check inside verifierFenetre returns from that helper only, so the failure has to
    // be looked for here.
    if (QTest::currentTestFailed())
        return;
    ecrireIni("[general]\nip=ici\n"_ba);
    // With both files present, the one beside the executable must win over the one in the current
    // folder.
    verifierFenetre(dansLesChamps(valeurs({{u"ip"_s, u"ici"_s}})));
}

QTEST_MAIN(TstReglages)
#include "tst_reglages.moc"
