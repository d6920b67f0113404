#include "LecteurIni.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>

namespace {

constexpr char bomUtf8[] = "\xEF\xBB\xBF";
constexpr char bomUtf16Le[] = "\xFF\xFE";
constexpr char bomUtf16Be[] = "\xFE\xFF";

QString decoderAvec(QStringDecoder::Encoding encodage, const QByteArray &octets, bool *erreur = nullptr)
{
    // The byte-order mark is taken off before: a second one belongs to the text.
    QStringDecoder decodeur(encodage, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString texte = decodeur(octets);
    if (erreur)
        *erreur = decodeur.hasError();
    return texte;
}

// Windows-1252 as the older Windows tools wrote it. The five bytes it leaves
// undefined keep the code point they have in Latin-1, as Windows maps them.
QString depuisWindows1252(const QByteArray &octets)
{
    static constexpr char16_t plage80a9F[32] = {
        u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
        u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
        u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
        u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
    };
    QString texte(octets.size(), Qt::Uninitialized);
    QChar *sortie = texte.data();
    for (const char c : octets) {
        const auto octet = static_cast<unsigned char>(c);
        *sortie++ = (octet >= 0x80 && octet <= 0x9F) ? QChar(plage80a9F[octet - 0x80]) : QChar(octet);
    }
    return texte;
}

// A byte-order mark says how the file is written; without one, a file that
// is not valid UTF-8 comes from an older Windows tool.
QString decoder(const QByteArray &octets)
{
    if (octets.startsWith(bomUtf8))
        return decoderAvec(QStringDecoder::Utf8, octets.sliced(3));
    if (octets.startsWith(bomUtf16Le))
        return decoderAvec(QStringDecoder::Utf16LE, octets.sliced(2));
    if (octets.startsWith(bomUtf16Be))
        return decoderAvec(QStringDecoder::Utf16BE, octets.sliced(2));
    bool invalide = false;
    QString texte = decoderAvec(QStringDecoder::Utf8, octets, &invalide);
    return invalide ? depuisWindows1252(octets) : texte;
}

// Only the blanks Windows drops: a no-break space, for one, belongs to the value.
bool estBlanc(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

QStringView sansBlancs(QStringView texte)
{
    while (!texte.isEmpty() && estBlanc(texte.front()))
        texte = texte.sliced(1);
    while (!texte.isEmpty() && estBlanc(texte.back()))
        texte.chop(1);
    return texte;
}

QStringView sansGuillemets(QStringView valeur)
{
    if (valeur.size() >= 2 && (valeur.front() == u'"' || valeur.front() == u'\'') && valeur.back() == valeur.front())
        return valeur.sliced(1, valeur.size() - 2);
    return valeur;
}

// Windows hands values back as zero-terminated text: nothing after a NUL
// on its line is seen.
QStringView avantNul(QStringView ligne)
{
    const qsizetype nul = ligne.indexOf(QChar(u'\0'));
    return nul < 0 ? ligne : ligne.first(nul);
}

} // namespace

LecteurIni::LecteurIni(const QString &chemin)
{
    // Anything but a plain file (a folder, a pipe that would block the
    // window's construction) is no settings file.
    if (!QFileInfo(chemin).isFile())
        return;
    QFile fichier(chemin);
    if (fichier.open(QIODevice::ReadOnly))
        analyser(decoder(fichier.readAll()));
}

LecteurIni LecteurIni::depuisOctets(const QByteArray &octets)
{
    LecteurIni lecteur;
    lecteur.analyser(decoder(octets));
    return lecteur;
}

void LecteurIni::analyser(const QString &texte)
{
    QStringView reste(texte);
    while (!reste.isEmpty()) {
        qsizetype fin = 0;
        while (fin < reste.size() && reste[fin] != u'\r' && reste[fin] != u'\n')
            ++fin;
        const QStringView ligne = sansBlancs(avantNul(reste.first(fin)));
        if (fin + 1 < reste.size() && reste[fin] == u'\r' && reste[fin + 1] == u'\n')
            ++fin;
        reste = reste.sliced(std::min(fin + 1, reste.size()));

        if (ligne.isEmpty() || ligne.front() == u';')
            continue;
        const qsizetype crochet = ligne.lastIndexOf(u']');
        if (ligne.front() == u'[' && crochet > 0) {
            sections.append(sansBlancs(ligne.sliced(1, crochet - 1)).toString());
            continue;
        }
        const qsizetype egal = ligne.indexOf(u'=');
        if (egal < 0 || sections.isEmpty())
            continue;
        entrees.append({sections.size() - 1, sansBlancs(ligne.first(egal)).toString(),
                        sansGuillemets(sansBlancs(ligne.sliced(egal + 1))).toString()});
    }
}

QString LecteurIni::lireChaine(const QString &section, const QString &cle, const QString &defaut) const
{
    // Windows reads the first section of the name only; a repeated one is
    // never reached.
    const auto trouvee = std::find_if(sections.cbegin(), sections.cend(), [&](const QString &nom) {
        return nom.compare(section, Qt::CaseInsensitive) == 0;
    });
    const qsizetype bloc = trouvee - sections.cbegin();
    for (const Entree &entree : entrees) {
        if (entree.bloc == bloc && entree.cle.compare(cle, Qt::CaseInsensitive) == 0)
            return entree.valeur;
    }
    return defaut;
}
