#!/usr/bin/python3
"""What a screen reader finds in tarvel's window, through AT-SPI.

Run by scripts/accessibilite.sh, which starts the display, the buses, a
throwaway server and the program, with the program's tarvel.ini as the only
argument. Reads the tree (the window, the five named fields, the two buttons,
the named log), then, with the keyboard alone (xdotool), walks from the log to
"Tester" and presses Space twice: after each test the focused object must be
"Tester", and the second press must test again rather than clear the log.
Exits 1 with a message on the first check that fails. Never prints the
password.
"""

import subprocess
import sys
import time

import pyatspi

TITRE = "Testeur de connexion PostgreSQL"
CHAMPS = ["Adresse IP :", "Port :", "Nom de la base :", "Nom d'utilisateur :", "Mot de passe :"]
BOUTONS = ["Tester", "Effacer"]
JOURNAL = "Résultat"
ECHO = "Chaine de connexion : "
SUCCES = "La connexion est établie."
TABULATIONS_JUSQU_A_TESTER = 6


class Echec(Exception):
    pass


def verifier(condition, message):
    if not condition:
        raise Echec(message)


def attendre(verification, delai, message):
    """Polls until verification() returns a true value, which is returned."""
    limite = time.monotonic() + delai
    while True:
        try:
            resultat = verification()
        except Exception:  # the bus may still be settling: ask again
            resultat = None
        if resultat:
            return resultat
        if time.monotonic() > limite:
            raise Echec(message() if callable(message) else message)
        time.sleep(0.2)


def mot_de_passe(reglages):
    with open(reglages, encoding="utf-8") as fichier:
        for ligne in fichier:
            cle, _, valeur = ligne.rstrip("\n").partition("=")
            if cle == "motDePasse":
                return valeur
    raise Echec("pas de mot de passe dans " + reglages)


def fenetre():
    for application in pyatspi.Registry.getDesktop(0):
        if application is None:
            continue
        for enfant in application:
            if enfant is not None and enfant.name == TITRE:
                return enfant
    return None


def descendants(racine):
    pile = [racine]
    while pile:
        objet = pile.pop()
        yield objet
        pile.extend(enfant for enfant in objet if enfant is not None)


def etats(objet):
    return objet.getState()


def texte(objet):
    try:
        lecteur = objet.queryText()
    except NotImplementedError:
        return ""
    return lecteur.getText(0, -1)


def par_nom(objets, nom, roles):
    trouves = [o for o in objets if o.name == nom and o.getRole() in roles]
    verifier(len(trouves) == 1, f"« {nom} » : {len(trouves)} objet(s) du rôle attendu, pas un")
    return trouves[0]


def focalises(racine):
    """The objects that hold the focus. Qt also marks the log's viewport, a
    filler that cannot take the focus itself, as focused."""
    return [o for o in descendants(racine)
            if etats(o).contains(pyatspi.STATE_FOCUSED) and etats(o).contains(pyatspi.STATE_FOCUSABLE)]


def noms_focalises(racine):
    return [o.name for o in focalises(racine)] or "aucun objet"


def nom_du_focalise(racine):
    objets = focalises(racine)
    return objets[0].name if len(objets) == 1 else None


def touche(*touches):
    subprocess.run(["xdotool", "key", "--delay", "80", *touches], check=True, timeout=30)


def verifier_arbre(racine, secret):
    verifier(racine.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG),
             f"la fenêtre a le rôle {racine.getRoleName()}")
    objets = list(descendants(racine))

    for nom in CHAMPS:
        role = pyatspi.ROLE_PASSWORD_TEXT if nom == "Mot de passe :" else pyatspi.ROLE_TEXT
        champ = par_nom(objets, nom, (role, pyatspi.ROLE_ENTRY) if role == pyatspi.ROLE_TEXT else (role,))
        verifier(etats(champ).contains(pyatspi.STATE_EDITABLE), f"« {nom} » n'est pas modifiable")
    for nom in BOUTONS:
        bouton = par_nom(objets, nom, (pyatspi.ROLE_PUSH_BUTTON,))
        verifier(etats(bouton).contains(pyatspi.STATE_FOCUSABLE), f"« {nom} » ne prend pas le focus")
    journal = par_nom(objets, JOURNAL, (pyatspi.ROLE_TEXT,))
    verifier(journal.description.startswith("Journal des tests"),
             "le journal n'a pas sa description")
    verifier(etats(journal).contains(pyatspi.STATE_MULTI_LINE), "le journal n'est pas multiligne")

    for objet in objets:
        for lu in (objet.name, objet.description, texte(objet)):
            verifier(secret not in lu, f"le mot de passe se lit dans un objet de rôle {objet.getRoleName()}")
    return journal


def tester_au_clavier(racine, journal, echos_avant):
    touche("space")
    attendre(lambda: texte(journal).count(ECHO) == echos_avant + 1, 20,
             "Espace sur « Tester » n'a pas lancé de test")
    tester = par_nom(list(descendants(racine)), "Tester", (pyatspi.ROLE_PUSH_BUTTON,))
    attendre(lambda: texte(journal).count(SUCCES) == echos_avant + 1
             and etats(tester).contains(pyatspi.STATE_ENABLED), 30,
             lambda: "le test ne s'est pas terminé par un succès :\n" + texte(journal))
    attendre(lambda: nom_du_focalise(racine) == "Tester", 5,
             lambda: f"après le test, le focus est sur {noms_focalises(racine)}, pas sur « Tester »")


def main():
    secret = mot_de_passe(sys.argv[1])
    verifier(len(secret) >= 8, "mot de passe du serveur jetable trop court pour être cherché")

    racine = attendre(fenetre, 60, f"aucune fenêtre « {TITRE} » sur le bus d'accessibilité")
    journal = verifier_arbre(racine, secret)

    # The keyboard's events go to the window that has the X input focus.
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITRE}$",
                    "windowfocus", "--sync"], check=True, timeout=30, stdout=subprocess.DEVNULL)
    attendre(lambda: nom_du_focalise(racine) == JOURNAL, 10,
             lambda: f"au départ, le focus est sur {noms_focalises(racine)}, pas sur le journal")
    touche(*["Tab"] * TABULATIONS_JUSQU_A_TESTER)
    attendre(lambda: nom_du_focalise(racine) == "Tester", 5,
             lambda: f"six tabulations mènent à {noms_focalises(racine)}, pas à « Tester »")

    tester_au_clavier(racine, journal, 0)
    # A second Space tests again, after the first test's lines.
    tester_au_clavier(racine, journal, 1)
    print("lecteur_ecran: fenêtre, cinq champs nommés, deux boutons, journal nommé ; focus rendu à « Tester »")


if __name__ == "__main__":
    try:
        main()
    except Echec as erreur:
        print(f"lecteur_ecran: {erreur}", file=sys.stderr)
        sys.exit(1)
