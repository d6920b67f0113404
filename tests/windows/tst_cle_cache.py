#!/usr/bin/python3
"""The Windows libraries' cache keys (prefixes_bibliotheques, in
scripts/windows/commun.sh), computed on a copy of the tree with one thing of
the recipe changed per case: a change to a part's lock paragraph, what its
recipe defines (build, options, data), the recipes' shared functions, its
own patches, the tree files it reads, the tools' versions or a part it is
built against gives that part a new key, and the parts built against it;
nothing else changes any key. A recipe whose key would miss a change is
refused. No Windows build: the keys are computed, nothing is built."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

RACINE = pathlib.Path(__file__).resolve().parents[2]
TOUTES = {"openssl", "libintl", "libpq", "qt"}

# The keys as the build's scripts compute them, the tools' versions read
# from a file of the copy: the host has no MinGW-w64 for the SBOM to name.
CLES = r'''
copie=$1
source "$copie/scripts/windows/commun.sh"
versions_outils() { cat "$copie/outils-factices"; }
charger_options
prefixes_bibliotheques
for partie in "${parties_windows[@]}"; do echo "$partie ${!partie}"; done
'''


def remplacer(racine, chemin, avant, apres, compte=1):
    """avant, which must be there (an edit that misses would test nothing),
    replaced by apres in the copy's file."""
    fichier = racine / chemin
    texte = fichier.read_text(encoding="utf-8")
    if texte.count(avant) != compte:
        raise AssertionError(f"{chemin} : « {avant} » s'y trouve {texte.count(avant)} fois, pas {compte}")
    fichier.write_text(texte.replace(avant, apres), encoding="utf-8")


def dans_paragraphe(racine, partie, ajout):
    """A field added at the end of a part's paragraph of the lock."""
    fichier = racine / "scripts/verrou.deb822"
    texte, n = re.subn(rf"(Partie: {partie}\n(?:[^\n]+\n)*)", rf"\g<1>{ajout}\n", fichier.read_text())
    assert n == 1, partie
    fichier.write_text(texte)


def echanger_paragraphes(racine, premiere, seconde):
    fichier = racine / "scripts/verrou.deb822"
    texte = fichier.read_text()
    motif = r"(# [^\n]*\n)*Partie: {}\n(?:[^\n]+\n)*"
    a, b = (re.search(motif.format(p), texte) for p in (premiere, seconde))
    assert a and b and a.end() <= b.start()
    fichier.write_text(texte[:a.start()] + b.group(0) + texte[a.end():b.start()] + a.group(0) + texte[b.end():])


def deplacer_a_la_fin(racine, chemin, fonction):
    """A function's definition, its comments before it, moved to the end of
    its file."""
    fichier = racine / chemin
    texte = fichier.read_text()
    trouve = re.search(rf"(#[^\n]*\n)*{fonction}\(\) {{\n.*?\n}}\n", texte, re.S)
    assert trouve, fonction
    fichier.write_text(texte[:trouve.start()] + texte[trouve.end():] + "\n" + trouve.group(0))


def ajouter_a(racine, chemin, texte):
    fichier = racine / chemin
    fichier.parent.mkdir(parents=True, exist_ok=True)
    with open(fichier, "a", encoding="utf-8") as sortie:
        sortie.write(texte)


COMMUNES = "scripts/windows/recettes.sh"
QT, OPENSSL, LIBINTL, LIBPQ = (f"scripts/windows/recettes/{partie}.sh" for partie in ("qt", "openssl", "libintl", "libpq"))
CORRECTIF_QT = "scripts/windows/correctifs/qt6-base/edid-sans-hwdata-sous-windows.patch"
NOUVEAU_CORRECTIF = """Description: a patch of the build's own, for the test.
--- a/README
+++ b/README
@@ -1 +1 @@
-a
+b
"""

# name, the change made to the copy (it may return variables for the run),
# the parts whose key must change.
CAS = [
    ("rien", lambda r: None, set()),
    # The lock.
    ("Correctifs-Laisses de Qt", lambda r: dans_paragraphe(r, "qt", "Correctifs-Laisses: cross.patch"), {"qt"}),
    ("Correctifs-Laisses de libpq",
     lambda r: dans_paragraphe(r, "libpq", "Correctifs-Laisses: 50-per-version-dirs.patch"), {"libpq"}),
    ("version d'OpenSSL", lambda r: remplacer(r, "scripts/verrou.deb822", "Version: 3.5.", "Version: 3.6."),
     {"openssl", "libpq"}),
    ("version de gettext", lambda r: remplacer(r, "scripts/verrou.deb822", "Version: 0.23.1-2", "Version: 0.23.1-3"),
     {"libintl", "libpq"}),
    # The recipes: their builds, their options, their data.
    ("corps de construire_qt",
     lambda r: remplacer(r, QT, 'cmake --build "$travail/build"', 'cmake --build "$travail/build" --verbose'),
     {"qt"}),
    ("corps de construire_libintl",
     lambda r: remplacer(r, LIBINTL, 'make -C intl -j', 'make -C intl V=1 -j'), {"libintl", "libpq"}),
    ("corps de construire_libpq",
     lambda r: remplacer(r, LIBPQ, 'make -C src/interfaces/libpq -j', 'make -C src/interfaces/libpq V=1 -j'),
     {"libpq"}),
    ("option de Qt", lambda r: remplacer(r, QT, "-DFEATURE_gif=OFF", "-DFEATURE_gif=ON"), {"qt"}),
    ("OPENSSLDIR", lambda r: remplacer(r, OPENSSL, "OPENSSLDIR=C:/Program Files/Common Files/SSL",
                                       "OPENSSLDIR=C:/SSL"), {"openssl", "libpq"}),
    ("option de libintl ajoutée", lambda r: remplacer(r, LIBINTL, "--disable-c++ ", "--disable-c++ --disable-rpath "),
     {"libintl", "libpq"}),
    ("option de libpq", lambda r: remplacer(r, LIBPQ, " --without-zlib", ""), {"libpq"}),
    ("fichier installé de Qt", lambda r: remplacer(r, QT, '"bin/Qt6Gui.dll ." ', ""), {"qt"}),
    ("fonction ajoutée à la recette d'OpenSSL", lambda r: ajouter_a(r, OPENSSL, "essai_openssl() { :; }\n"),
     {"openssl", "libpq"}),
    # What every recipe shares.
    ("deballer, que toutes appellent", lambda r: remplacer(r, COMMUNES, "patch -R -p1 -s", "patch -R -p1 -s -l"),
     TOUTES),
    ("carte_prefixes, commune aux recettes",
     lambda r: remplacer(r, COMMUNES, "/usr/src/tarvel-windows/", "/usr/src/tarvel/"), TOUTES),
    # The build's own patches.
    ("correctif propre de Qt changé", lambda r: ajouter_a(r, CORRECTIF_QT, " \n"), {"qt"}),
    ("correctif propre d'OpenSSL ajouté",
     lambda r: ajouter_a(r, "scripts/windows/correctifs/openssl/essai.patch", NOUVEAU_CORRECTIF),
     {"openssl", "libpq"}),
    # The tree's files that a build reads, and the tools.
    ("fichier de chaîne de CMake", lambda r: ajouter_a(r, "cmake/mingw-w64-x86_64.cmake", "set(X 1)\n"), {"qt"}),
    ("inclusion de Qt", lambda r: ajouter_a(r, "cmake/qt-harfbuzz-sans-sous-ensembles.cmake", "set(X 1)\n"), {"qt"}),
    ("version d'un outil", lambda r: remplacer(r, "outils-factices", "12.2.0-14", "12.2.0-15"), TOUTES),
    # What no build takes.
    ("commentaire dans construire_qt",
     lambda r: remplacer(r, QT, '  commencer qt "$qt" qt6-base\n',
                         '  commencer qt "$qt" qt6-base\n  # A comment changes nothing.\n'), set()),
    ("commentaire d'une recette", lambda r: remplacer(r, QT, "# Debian's tarball lacks the wintab headers.",
                                                       "# Debian's source lacks the wintab headers."), set()),
    ("paragraphes du verrou dans un autre ordre", lambda r: echanger_paragraphes(r, "qt", "libintl"), set()),
    ("fonctions de la recette de Qt dans un autre ordre", lambda r: deplacer_a_la_fin(r, QT, "construire_qt"),
     set()),
    ("fonction qu'aucune construction n'appelle",
     lambda r: remplacer(r, "scripts/windows/commun.sh", "--ecran 1280x1024x24", "--ecran 1280x1024x16"), set()),
    ("texte de notices.sh", lambda r: remplacer(r, "scripts/windows/notices.sh",
                                                "Third-party software in tarvel for Windows",
                                                "Third-party software in tarvel, for Windows"), set()),
    ("autre fichier de cmake/", lambda r: ajouter_a(r, "cmake/Windows.cmake", "set(X 1)\n"), set()),
    ("cache ailleurs", lambda r: {"TARVEL_CACHE_WINDOWS": str(r / "autre-cache")}, set()),
]


# name, the change made to the copy, what the refusal says: a recipe that the
# keys would not follow is refused, not keyed.
REFUS = [
    ("nom sans le suffixe de sa partie", lambda r: ajouter_a(r, LIBINTL, "options_communes=(-O2)\n"),
     "définit des noms sans le suffixe _libintl : options_communes"),
    ("préfixe d'une partie lu sans la nommer",
     lambda r: remplacer(r, LIBPQ, "dependances_libpq=(openssl libintl)", "dependances_libpq=(libintl)"),
     "la recette de libpq lit le préfixe de openssl sans le nommer dans dependances_libpq"),
    ("partie construite avant celles qu'elle nomme",
     lambda r: remplacer(r, COMMUNES, "parties_windows=(libintl openssl libpq qt)",
                         "parties_windows=(libintl libpq openssl qt)"),
     "libpq est construite avant openssl, qu'elle lit"),
    ("recette sans sa notice", lambda r: remplacer(r, OPENSSL, "notice_openssl() {", "notice_ssl_openssl() {"),
     "recettes/openssl.sh ne définit pas notice_openssl"),
    ("fichier lu absent", lambda r: (r / "cmake/qt-harfbuzz-sans-sous-ensembles.cmake").unlink(),
     "ne se lit pas : cmake/qt-harfbuzz-sans-sous-ensembles.cmake"),
]


class TstCleCache(unittest.TestCase):
    def copie(self):
        """The parts of the tree the keys read, in a folder of their own: each
        copy is at another path, so that a key that named its clone would
        change in every case."""
        racine = pathlib.Path(tempfile.mkdtemp(prefix="tarvel-cle-cache."))
        self.addCleanup(shutil.rmtree, racine)
        for dossier in ("scripts", "cmake"):
            shutil.copytree(RACINE / dossier, racine / dossier, ignore=shutil.ignore_patterns("node_modules"))
        (racine / "outils-factices").write_text("g++-mingw-w64-x86-64-posix 12.2.0-14\ncmake 3.31.6-2\n")
        return racine

    def calculer(self, racine, variables=None):
        environnement = {**os.environ, "TARVEL_SYSTEME_WINDOWS": "1",
                         "TARVEL_VERROU": str(racine / "scripts/verrou.deb822"),
                         "TARVEL_CACHE_WINDOWS": str(racine / "cache"), **(variables or {})}
        return subprocess.run(["bash", "-euo", "pipefail", "-c", CLES, "_", str(racine)], env=environnement,
                              capture_output=True, text=True)

    def cles(self, racine, variables=None):
        fait = self.calculer(racine, variables)
        self.assertEqual(fait.returncode, 0, fait.stderr)
        cles = dict(ligne.split(" ", 1) for ligne in fait.stdout.splitlines())
        self.assertEqual(set(cles), TOUTES, fait.stdout)
        for partie, prefixe in cles.items():
            self.assertRegex(prefixe, rf"/{partie}-[0-9a-f]{{12}}$")
        return {partie: pathlib.Path(prefixe).name for partie, prefixe in cles.items()}

    def test_une_cle_par_recette(self):
        reference = self.cles(self.copie())
        self.assertEqual(len(set(reference.values())), len(TOUTES), reference)
        for nom, changement, attendues in CAS:
            with self.subTest(nom):
                racine = self.copie()
                variables = changement(racine)
                cles = self.cles(racine, variables)
                changees = {partie for partie in TOUTES if cles[partie] != reference[partie]}
                self.assertEqual(changees, attendues)


    def test_recette_refusee(self):
        for nom, changement, message in REFUS:
            with self.subTest(nom):
                racine = self.copie()
                changement(racine)
                fait = self.calculer(racine)
                self.assertNotEqual(fait.returncode, 0, fait.stdout)
                self.assertIn(message, fait.stderr)


if __name__ == "__main__":
    unittest.main()
