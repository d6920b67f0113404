#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads a settings file by the Windows private-profile rules, so that the
// files users wrote for the Windows program give back every value as they
// wrote it. Reads only: the file is opened read-only, once, and never written.
class LecteurIni
{
public:
    explicit LecteurIni(const QString &chemin);
    static LecteurIni depuisOctets(const QByteArray &octets);

    // The first value of the key in the first section of that name (names
    // match whatever their case), or the default when there is none.
    QString lireChaine(const QString &section, const QString &cle, const QString &defaut) const;

private:
    LecteurIni() = default;
    void analyser(const QString &texte);

    struct Entree
    {
        qsizetype bloc;  // which section header, in file order, it stands under
        QString cle;
        QString valeur;
    };
    QStringList sections;
    // In file order, so that the first of repeated keys is found first.
    QList<Entree> entrees;
};
