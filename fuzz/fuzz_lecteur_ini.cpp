// Any bytes as a settings file. Beyond crashes and undefined behaviour, what
// must hold whatever the file: a value never holds a line break or a NUL, the
// same bytes read the same, names match whatever their ASCII case, a value
// written back into a file (in any of the accepted encodings) reads back
// unchanged, and neither a byte-order mark nor CRLF line ends change what a
// UTF-8 file says.

#include "LecteurIni.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString general = QStringLiteral("general");
const QStringList cles{QStringLiteral("ip"), QStringLiteral("port"), QStringLiteral("nomBase"),
                       QStringLiteral("nomUtilisateur"), QStringLiteral("motDePasse")};
// Two defaults: a key is found exactly when both give the same answer.
const QString defautA = QStringLiteral("\x01" "a");
const QString defautB = QStringLiteral("\x01" "b");

void exiger(bool condition, const char *regle)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", regle);
        std::abort();
    }
}

QString casseAsciiInversee(QString nom)
{
    for (QChar &c : nom) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return nom;
}

QByteArray utf16LeAvecBom(const QString &texte)
{
    QByteArray octets("\xFF\xFE");
    for (const QChar c : texte)
        octets.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return octets;
}

bool sansFinDeLigne(const QString &texte)
{
    return !texte.contains(u'\r') && !texte.contains(u'\n') && !texte.contains(QChar(u'\0'));
}

bool estBlanc(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// A name that a line of its own gives back as it is.
bool nomEcrivable(const QString &nom)
{
    return sansFinDeLigne(nom) && (nom.isEmpty() || (!estBlanc(nom.front()) && !estBlanc(nom.back())));
}

bool cleEcrivable(const QString &cle)
{
    return nomEcrivable(cle) && !cle.contains(u'=') && !cle.startsWith(u';') && !cle.startsWith(u'[');
}

// The value, written back between quotes, must read back whole.
void verifierReecriture(const QString &section, const QString &cle, const QString &valeur)
{
    if (!nomEcrivable(section) || !cleEcrivable(cle))
        return;
    const QString texte = u'[' + section + QStringLiteral("]\r\n") + cle + QStringLiteral("=\"") + valeur
                        + QStringLiteral("\"\r\n");
    QList<QByteArray> formes{utf16LeAvecBom(texte)};
    const QByteArray utf8 = texte.toUtf8();
    // Text with a lone surrogate has no UTF-8 form.
    if (QString::fromUtf8(utf8) == texte)
        formes << utf8 << "\xEF\xBB\xBF" + utf8;
    for (const QByteArray &forme : formes)
        exiger(LecteurIni::depuisOctets(forme).lireChaine(section, cle, defautA) == valeur, "value written back");
}

void verifierCle(const LecteurIni &ini, const QByteArray &octets, const QString &section, const QString &cle)
{
    const QString a = ini.lireChaine(section, cle, defautA);
    const QString b = ini.lireChaine(section, cle, defautB);
    const bool trouvee = a == b;
    exiger(trouvee || (a == defautA && b == defautB), "the default alone when the key is missing");
    exiger(LecteurIni::depuisOctets(octets).lireChaine(section, cle, defautA) == a, "same bytes, same value");
    exiger(ini.lireChaine(casseAsciiInversee(section), casseAsciiInversee(cle), defautA) == a,
           "names match whatever their case");
    if (!trouvee)
        return;
    exiger(sansFinDeLigne(a), "no line break nor NUL in a value");
    verifierReecriture(section, cle, a);
}

QStringList lireCinq(const QByteArray &octets)
{
    const LecteurIni ini = LecteurIni::depuisOctets(octets);
    QStringList valeurs;
    for (const QString &cle : cles)
        valeurs << ini.lireChaine(general, cle, defautA);
    return valeurs;
}

// What a UTF-8 file says does not depend on how it was saved.
void verifierFormes(const QByteArray &octets)
{
    const QStringList valeurs = lireCinq(octets);
    if (!octets.startsWith("\xFF\xFE") && !octets.startsWith("\xFE\xFF")) {
        QByteArray crlf = octets;
        exiger(lireCinq(crlf.replace("\n", "\r\n")) == valeurs, "CRLF reads as LF");
    }
    const QString texte = QString::fromUtf8(octets);
    if (octets.startsWith("\xEF\xBB\xBF") || texte.toUtf8() != octets)
        return;
    exiger(lireCinq("\xEF\xBB\xBF" + octets) == valeurs, "UTF-8 with a byte-order mark");
    exiger(lireCinq(utf16LeAvecBom(texte)) == valeurs, "UTF-16 with a byte-order mark");
}

// Names taken from the input, so that the fuzzer reaches sections and keys
// of its own making: the first bracketed text, and what stands before the
// first '=' on its line.
QString sectionDeLEntree(const QByteArray &octets)
{
    const qsizetype debut = octets.indexOf('[');
    const qsizetype fin = octets.indexOf(']', debut + 1);
    return debut < 0 || fin < 0 ? QString() : QString::fromUtf8(octets.mid(debut + 1, fin - debut - 1)).trimmed();
}

QString cleDeLEntree(const QByteArray &octets)
{
    const qsizetype egal = octets.indexOf('=');
    if (egal < 0)
        return QString();
    qsizetype debut = egal;
    while (debut > 0 && octets[debut - 1] != '\n' && octets[debut - 1] != '\r')
        --debut;
    return QString::fromUtf8(octets.mid(debut, egal - debut)).trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *donnees, std::size_t taille)
{
    const QByteArray octets(reinterpret_cast<const char *>(donnees), qsizetype(taille));
    const LecteurIni ini = LecteurIni::depuisOctets(octets);
    const QString section = sectionDeLEntree(octets);
    for (const QString &cle : cles) {
        verifierCle(ini, octets, general, cle);
        verifierCle(ini, octets, section, cle);
    }
    verifierCle(ini, octets, section, cleDeLEntree(octets));
    verifierFormes(octets);
    return 0;
}
