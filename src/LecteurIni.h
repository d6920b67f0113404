#pragma once

#include <QByteArray>
#include <QString>

// Reads a settings file by the Windows private-profile rules, so that every
// value comes back as the user wrote it. Reads only: the file is opened
// read-only, once, and never written.
class LecteurIni
{
public:
    explicit LecteurIni(const QString &chemin);
    static LecteurIni depuisOctets(const QByteArray &octets);

    QString lireChaine(const QString &section, const QString &cle, const QString &defaut) const;

private:
    LecteurIni() = default;
    QString texte;
};
