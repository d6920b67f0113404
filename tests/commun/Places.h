#pragma once

// Where the window's controls stand while the platform's font fits the
// stored form: the window suite checks them at 100 %, the scaling suite at
// every display scale, in logical pixels.

#include <QRect>

namespace outils {

// The stored places, those of an 8-point form at 96 dots per inch.
struct PlaceEnregistree
{
    const char *ligne, *nom, *classe;
    QRect place;
    const char *texte;
};
inline const PlaceEnregistree placesEnregistrees[] = {
    {"panneau", "Panel1", "QFrame", {0, 0, 554, 169}, ""},
    {"journal", "resultat", "QTextEdit", {3, 172, 548, 244}, ""},
    {"adresse", "ip", "QLineEdit", {248, 8, 200, 21}, ""},
    {"port", "port", "QLineEdit", {248, 35, 200, 21}, ""},
    {"base", "nomBase", "QLineEdit", {248, 62, 200, 21}, ""},
    {"utilisateur", "nomUtilisateur", "QLineEdit", {248, 89, 200, 21}, ""},
    {"mot de passe", "motDePasse", "QLineEdit", {248, 116, 200, 21}, ""},
    {"bouton Tester", "tester", "QPushButton", {248, 141, 75, 25}, "Tester"},
    {"bouton Effacer", "Effacer", "QPushButton", {329, 141, 75, 25}, "Effacer"},
};

} // namespace outils
