#include "LecteurIni.h"

#include <QFile>

// Placeholder until the reader lands: reads the file, finds nothing.
LecteurIni::LecteurIni(const QString &chemin)
{
    QFile fichier(chemin);
    if (fichier.open(QIODevice::ReadOnly))
        texte = QString::fromUtf8(fichier.readAll());
}

LecteurIni LecteurIni::depuisOctets(const QByteArray &octets)
{
    LecteurIni lecteur;
    lecteur.texte = QString::fromUtf8(octets);
    return lecteur;
}

QString LecteurIni::lireChaine(const QString &, const QString &, const QString &defaut) const
{
    return defaut;
}
