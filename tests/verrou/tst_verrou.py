#!/usr/bin/python3
"""scripts/verrou.py against Debian's real registry: a stale, superseded or
altered lock is refused with the newest version served and the update
command, the update takes what the registry serves whole, keeps the lock's
comments and never rewrites a changed digest, the fetch brings exactly the
locked files and nothing from a fetch cut short; the mirror is the one the
machine's apt sources name."""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from debian.deb822 import Deb822
from debian.debian_support import Version

RACINE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(RACINE / "scripts"))
import verrou  # noqa: E402
OUTIL = RACINE / "scripts" / "verrou.py"
MISE_A_JOUR = "scripts/verrou.py mettre-a-jour"
# apt-get, then a file of the source download lost or cut short.
APT_INTERROMPU = pathlib.Path(__file__).resolve().with_name("apt-interrompu")
VARIABLES_DES_MIROIRS = ("TARVEL_MIROIR_DEBIAN", "TARVEL_MIROIR_SECURITE")

RELEASE_13 = """# A comment the update must keep.
Debian: 13
Nom-De-Code: trixie
Suites: trixie trixie-updates trixie-security
PostgreSQL: 17
Roles: paquet windows serveur-de-test
"""


def paragraphe_source(source, version, empreinte="0" * 64, laisses=""):
    texte = f"# {source}, as the test locks it.\nPartie: essai\nSource: {source}\nVersion: {version}\nDebian: 13\n"
    texte += f"Dsc-Sha256: {empreinte}\n"
    if laisses:
        texte += f"Correctifs-Laisses: {laisses}\n"
    return texte


def fichiers_du_dsc(dsc):
    """{file: SHA-256} as a .dsc lists them."""
    lignes = Deb822(dsc.read_text().splitlines(keepends=True))["Checksums-Sha256"].split("\n")
    return {l.split()[2]: l.split()[0] for l in lignes if l.strip()}


def sha256(chemin):
    return hashlib.sha256(chemin.read_bytes()).hexdigest()


def tronquer(chemin):
    with open(chemin, "r+b") as f:
        f.truncate(chemin.stat().st_size // 2)


class TstVerrou(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One apt state for the whole suite: each release's indices are read
        # from the registry once.
        cls.etat = tempfile.mkdtemp(prefix="tarvel-verrou-etat.")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.etat)

    def setUp(self):
        self.dossier = pathlib.Path(tempfile.mkdtemp(prefix="tarvel-verrou."))
        self.verrou = self.dossier / "verrou.deb822"

    def tearDown(self):
        shutil.rmtree(self.dossier)

    def outil(self, *arguments, env=None):
        """The tool on the test's lock; env adds to the environment, whose
        mirror variables are the test's alone."""
        environnement = {k: v for k, v in os.environ.items() if k not in VARIABLES_DES_MIROIRS}
        environnement.update(env or {})
        return subprocess.run(["/usr/bin/python3", str(OUTIL), "--etat", self.etat, "--verrou", str(self.verrou),
                               *arguments], capture_output=True, text=True, env=environnement)

    def ecrire(self, *sources, release=RELEASE_13):
        self.verrou.write_text("\n".join([release, *sources]))

    def empreinte_servie(self, source, version):
        """The digest of a version's .dsc in Debian 13's index, as the tool
        itself reports it for a lock with another."""
        self.ecrire(paragraphe_source(source, version))
        sortie = self.outil("verifier").stderr
        return re.search(r"le \.dsc servi a pour SHA-256 ([0-9a-f]{64})", sortie).group(1)

    def servi(self, source):
        """The newest version of a source in Debian 13 and its .dsc's
        digest, as the tool itself finds them through a lock that is right."""
        self.ecrire(paragraphe_source(source, "0~essai"))
        sortie = self.outil("verifier").stderr
        version = re.search(r"le plus récent servi : (\S+)", sortie).group(1)
        return version, self.empreinte_servie(source, version)

    def supplantees(self, source):
        """The versions of a source that Debian 13 still lists beside a newer
        one (openssl's point releases in trixie once trixie-security serves
        the next), read from the registry that day, not written here: which
        ones are listed changes with each security release."""
        self.ecrire(paragraphe_source(source, "0~essai"))
        servies = verrou.Registre(verrou.Verrou(self.verrou), self.etat).versions(source, "13")
        anciennes = sorted(servies, key=Version)[:-1]
        if not anciennes:
            self.skipTest(f"Debian 13 ne liste qu'une version de {source} ce jour : aucune supplantée à essayer")
        return anciennes

    def assert_refus(self, resultat, *attendus):
        self.assertEqual(resultat.returncode, 1, resultat.stderr)
        for attendu in attendus:
            self.assertRegex(resultat.stderr, attendu)

    def test_verrou_refuse(self):
        version, empreinte = self.servi("gettext")
        openssl, _ = self.servi("openssl")
        cas = {
            "version plus servie": (paragraphe_source("gettext", "0.19-1"),
                                    ["gettext 0.19-1 .*n'est plus servi", f"servi : {re.escape(version)}"]),
            "dsc autre que le verrou": (paragraphe_source("gettext", version, "f" * 64),
                                        [f"SHA-256 {empreinte}", "f" * 64]),
            "paquet absent de la version": (paragraphe_source("pas-un-paquet-de-debian", "1.0-1"),
                                            ["n'en sert plus aucune version"]),
        }
        # Each with its right digest: only the security release that
        # supersedes it is against it.
        for supplantee in self.supplantees("openssl"):
            cas[f"supplantée par la sécurité : {supplantee}"] = (
                paragraphe_source("openssl", supplantee, self.empreinte_servie("openssl", supplantee)),
                [f"openssl {re.escape(supplantee)} .*n'est pas le plus récent servi : {re.escape(openssl)}"])
        for nom, (paragraphe, attendus) in cas.items():
            with self.subTest(nom):
                self.ecrire(paragraphe)
                self.assert_refus(self.outil("verifier"), *attendus, re.escape(MISE_A_JOUR))

    def test_verrou_juste_accepte(self):
        version, empreinte = self.servi("gettext")
        self.ecrire(paragraphe_source("gettext", version, empreinte))
        resultat = self.outil("verifier")
        self.assertEqual(resultat.returncode, 0, resultat.stderr)

    def test_empreinte_changee_jamais_recrite(self):
        """An archive never changes a version's files: another digest for
        the locked version is refused by the check and by the update alike,
        whether that version is the newest or superseded, and the lock stays
        as it is."""
        gettext, _ = self.servi("gettext")
        cas = {"la plus récente": ("gettext", gettext), "supplantée": ("openssl", self.supplantees("openssl")[0])}
        for nom, (source, version) in cas.items():
            empreinte = self.empreinte_servie(source, version)
            for commande in ("verifier", "mettre-a-jour"):
                with self.subTest(nom, commande=commande):
                    self.ecrire(paragraphe_source(source, version, "f" * 64))
                    avant = self.verrou.read_text()
                    self.assert_refus(self.outil(commande), f"{source} {re.escape(version)} : le .dsc servi a "
                                      f"pour SHA-256 {empreinte}, le verrou dit {'f' * 64}")
                    self.assertEqual(self.verrou.read_text(), avant)

    def test_mise_a_jour_prend_le_plus_recent_servi_et_garde_les_commentaires(self):
        # A superseded version still served is locked with its right digest.
        cas = {"version plus servie": ("gettext", "0.19-1", False),
               "supplantée par la sécurité": ("openssl", self.supplantees("openssl")[0], True)}
        for nom, (source, ancienne, servie) in cas.items():
            with self.subTest(nom):
                version, empreinte = self.servi(source)
                empreinte_ancienne = self.empreinte_servie(source, ancienne) if servie else "0" * 64
                self.ecrire(paragraphe_source(source, ancienne, empreinte_ancienne))
                commentaires = [l for l in self.verrou.read_text().splitlines() if l.startswith("#")]
                resultat = self.outil("mettre-a-jour")
                self.assertEqual(resultat.returncode, 0, resultat.stderr)
                self.assertIn(f"{source} : {ancienne} → {version}", resultat.stdout)
                texte = self.verrou.read_text()
                self.assertIn(f"Version: {version}\n", texte)
                self.assertIn(f"Dsc-Sha256: {empreinte}\n", texte)
                self.assertEqual([l for l in texte.splitlines() if l.startswith("#")], commentaires)
                self.assertEqual(self.outil("verifier").returncode, 0)

    def test_mise_a_jour_refuse_une_serie_sans_le_correctif_laisse(self):
        self.ecrire(paragraphe_source("gettext", "0.19-1", laisses="pas-un-correctif-de-debian.patch"))
        avant = self.verrou.read_text()
        resultat = self.outil("mettre-a-jour")
        self.assertEqual(resultat.returncode, 1)
        self.assertIn("pas-un-correctif-de-debian.patch", resultat.stderr)
        self.assertEqual(self.verrou.read_text(), avant)

    def verrou_juste(self):
        """A lock at gettext's newest version, and that version's .dsc's name."""
        version, empreinte = self.servi("gettext")
        self.ecrire(paragraphe_source("gettext", version, empreinte))
        return f"gettext_{version.split(':')[-1]}.dsc", empreinte

    def assert_entier(self, sources, dsc, empreinte):
        """Every file that the .dsc lists, whole, beside the locked .dsc."""
        self.assertEqual(sha256(sources / dsc), empreinte)
        fichiers = fichiers_du_dsc(sources / dsc)
        self.assertGreaterEqual(len(fichiers), 2, "an upstream tarball and a Debian part")
        for nom, attendue in fichiers.items():
            with self.subTest(nom):
                self.assertEqual(sha256(sources / nom), attendue)

    def test_telechargement_apporte_la_version_verrouillee_seule(self):
        dsc, empreinte = self.verrou_juste()
        sources = self.dossier / "sources"
        sources.mkdir()
        (sources / "gettext_0.19-1.dsc").write_text("an older version's file, left from an earlier lock\n")
        resultat = self.outil("telecharger", str(sources))
        self.assertEqual(resultat.returncode, 0, resultat.stderr)
        self.assertFalse((sources / "gettext_0.19-1.dsc").exists())
        self.assert_entier(sources, dsc, empreinte)

    def test_telechargement_interrompu_ne_laisse_rien(self):
        """apt says the fetch went well, yet a file is missing or cut short:
        nothing of the package enters the cache, and the tool names the
        file."""
        self.verrou_juste()
        cas = {
            "partie Debian manquante": ("manquant", "*.debian.tar.*", r"gettext_\S+\.debian\.tar\.\S+ manque"),
            "source amont tronquée": ("tronque", "*.orig.tar.??", r"gettext_\S+\.orig\.tar\.\S+ n'a pas le SHA-256"),
        }
        for nom, (dommage, fichier, attendu) in cas.items():
            with self.subTest(nom):
                sources = self.dossier / f"sources-{dommage}"
                sources.mkdir()
                (sources / "d-avant.txt").write_text("a file the cache held before\n")
                resultat = self.outil("telecharger", str(sources), env={
                    "PATH": f"{APT_INTERROMPU}:{os.environ['PATH']}",
                    "TARVEL_ESSAI_DOMMAGE": dommage, "TARVEL_ESSAI_FICHIER": fichier})
                self.assert_refus(resultat, attendu, "rien n'en est gardé")
                self.assertEqual([f.name for f in sources.iterdir()], ["d-avant.txt"])

    def test_cache_abime_retelecharge(self):
        """A .dsc in the cache whose files are missing or altered is not
        taken for the package: it is fetched again, whole."""
        dsc, empreinte = self.verrou_juste()
        complet = self.dossier / "complet"
        self.assertEqual(self.outil("telecharger", str(complet)).returncode, 0)
        orig = next(n for n in fichiers_du_dsc(complet / dsc) if ".orig.tar." in n and not n.endswith(".asc"))
        debian = next(n for n in fichiers_du_dsc(complet / dsc) if ".debian.tar." in n)
        cas = {
            "partie Debian manquante": lambda sources: (sources / debian).unlink(),
            "source amont tronquée": lambda sources: tronquer(sources / orig),
            "source amont d'un autre contenu": lambda sources: (sources / orig).write_bytes(b"autre chose"),
            ".dsc autre que le verrou": lambda sources: (sources / dsc).write_text("Source: gettext\n"),
        }
        for nom, abimer in cas.items():
            with self.subTest(nom):
                sources = self.dossier / nom
                shutil.copytree(complet, sources)
                abimer(sources)
                resultat = self.outil("telecharger", str(sources))
                self.assertEqual(resultat.returncode, 0, resultat.stderr)
                self.assert_entier(sources, dsc, empreinte)

    def machine(self, sources_list="", sources=None, releases=()):
        """The environment of a machine whose apt sources are sources_list
        (one-line) and sources ({name: deb822 text} in sources.list.d), and
        whose apt has checked the Release files given as (URI, suite,
        Origin, Label); the registry's apt states stay apart."""
        racine = self.dossier / "machine"
        (racine / "sources.list.d").mkdir(parents=True)
        (racine / "lists").mkdir()
        (racine / "sources.list").write_text(sources_list)
        for nom, texte in (sources or {}).items():
            (racine / "sources.list.d" / nom).write_text(texte)
        configuration = racine / "apt.conf"
        configuration.write_text(f'Dir::Etc::sourcelist "{racine}/sources.list";\n'
                                 f'Dir::Etc::sourceparts "{racine}/sources.list.d";\n'
                                 f'Dir::State::Lists "{racine}/lists";\n')
        env = {"APT_CONFIG": str(configuration)}
        # apt takes a Release file's fields only for an index it holds.
        cibles = subprocess.run(["apt-get", "indextargets", "--no-release-info", "--format",
                                 "$(REPO_URI) $(RELEASE) $(FILENAME)"], env={**os.environ, **env},
                                capture_output=True, text=True, check=True).stdout.splitlines()
        for uri, suite, origine, label in releases:
            for cible in cibles:
                # The index's path is last, and may hold a blank (the suites' TMPDIR does).
                depot, release, index = cible.split(" ", 2)
                if (depot.rstrip("/"), release) == (uri, suite):
                    pathlib.Path(index).touch()
                    nom = re.sub(r"^[a-z]+://", "", f"{uri}/dists/{suite}/").replace("/", "_")
                    (racine / "lists" / f"{nom}InRelease").write_text(
                        f"Origin: {origine}\nLabel: {label}\nSuite: {suite}\nCodename: {suite}\n")
        return env

    def test_miroirs_de_la_machine(self):
        miroir, securite = "http://miroir.example/debian", "http://securite.example/debian-security"
        nodesource = "Types: deb\nURIs: https://deb.nodesource.example/node_20.x\nSuites: nodistro\nComponents: main\n"
        bookworm = ("Types: deb\nURIs: http://desactive.example/debian\nSuites: trixie\nComponents: main\n"
                    "Enabled: no\n\n"
                    f"Types: deb\nURIs: {miroir}\nSuites: bookworm bookworm-updates\nComponents: main\n\n"
                    f"Types: deb\nURIs: {securite}\nSuites: bookworm-security\nComponents: main\n\n" + nodesource)
        release_bookworm = [(miroir, "bookworm", "Debian", "Debian"),
                            (securite, "bookworm-security", "Debian", "Debian-Security")]
        une_ligne = (f"deb https://packages.cloud.google.example/apt cloud-sdk-trixie main\n"
                     f"deb [arch=amd64] {miroir}/ trixie main contrib\n"
                     f"deb {securite} trixie-security main\n")
        variables = {"TARVEL_MIROIR_DEBIAN": "http://variable.example/debian",
                     "TARVEL_MIROIR_SECURITE": "http://variable.example/debian-security"}
        cas = {
            # A release that the lock does not name: its Release files say
            # the archive is Debian's.
            "deb822 d'une autre version, la source désactivée laissée": (
                {"sources": {"debian.sources": bookworm}, "releases": release_bookworm}, {}, (miroir, securite)),
            "une ligne, reconnue au nom de sa suite": ({"sources_list": une_ligne}, {}, (miroir, securite)),
            "dépôt d'un tiers à une suite de Debian": (
                {"sources_list": "deb https://tiers.example/debian trixie main\n" + une_ligne,
                 "releases": [("https://tiers.example/debian", "trixie", "Tiers", "Tiers")]}, {}, (miroir, securite)),
            "variable avant les sources": (
                {"sources_list": une_ligne}, {"TARVEL_MIROIR_DEBIAN": variables["TARVEL_MIROIR_DEBIAN"]},
                (variables["TARVEL_MIROIR_DEBIAN"], securite)),
            "variables, sans source de Debian": (
                {"sources": {"nodesource.sources": nodesource}}, variables, tuple(variables.values())),
        }
        self.ecrire()
        for nom, (machine, env, (debian, securite_attendue)) in cas.items():
            with self.subTest(nom):
                shutil.rmtree(self.dossier / "machine", ignore_errors=True)
                env = {**self.machine(**machine), **env}
                resultat = self.outil("miroirs", env=env)
                self.assertEqual(resultat.returncode, 0, resultat.stderr)
                self.assertEqual(resultat.stdout, f"debian {debian}\nsecurite {securite_attendue}\n")
                resultat = self.outil("sources-apt", "13", env=env)
                self.assertEqual(resultat.stdout, f"deb {debian} trixie main\ndeb {debian} trixie-updates main\n"
                                                  f"deb {securite_attendue} trixie-security main\n")

    def test_machine_sans_source_de_debian_refusee(self):
        self.ecrire()
        nodesource = "Types: deb\nURIs: https://deb.nodesource.example/node_20.x\nSuites: nodistro\nComponents: main\n"
        cas = {
            "aucune source de Debian": ({"sources": {"nodesource.sources": nodesource}}, {}, "TARVEL_MIROIR_DEBIAN"),
            "sans archive de sécurité": ({"sources_list": "deb http://miroir.example/debian trixie main\n"}, {},
                                         "TARVEL_MIROIR_SECURITE"),
        }
        for nom, (machine, env, variable) in cas.items():
            with self.subTest(nom):
                shutil.rmtree(self.dossier / "machine", ignore_errors=True)
                env = {**self.machine(**machine), **env}
                for commande in (["miroirs"], ["sources-apt", "13"]):
                    self.assert_refus(self.outil(*commande, env=env), "aucune source d'apt de cette machine",
                                      variable)

    def test_requetes_des_scripts(self):
        """What the scripts and CMake ask of the lock, each field by its name:
        the test servers' PostgreSQL by role, a part's fields, a folded list
        whole, a field the part lacks as the caller's default. The words
        printed, as the shell reads them."""
        sid = "Debian: sid\nNom-De-Code: sid\nSuites: sid\nPostgreSQL: 18\nRoles: serveur-de-test\n"
        partie = paragraphe_source("openssl", "3.5.1-1", laisses="un.patch\n deux.patch")
        cas = {
            "PostgreSQL de chaque version": (["postgresql"], ["17", "18"]),
            "PostgreSQL des serveurs de test": (["postgresql", "serveur-de-test"], ["17", "18"]),
            "PostgreSQL d'un rôle": (["postgresql", "windows"], ["17"]),
            "paquet source d'une partie": (["partie", "essai", "Source"], ["openssl"]),
            "version d'une partie": (["partie", "essai", "Version"], ["3.5.1-1"]),
            "correctifs laissés, sur deux lignes": (["partie", "essai", "Correctifs-Laisses"], ["un.patch", "deux.patch"]),
            "champ absent, la valeur par défaut": (["partie", "essai", "Absent", "--defaut", ""], []),
        }
        self.verrou.write_text("\n".join([RELEASE_13, sid, partie]))
        for nom, (commande, attendu) in cas.items():
            with self.subTest(nom):
                resultat = self.outil(*commande)
                self.assertEqual(resultat.returncode, 0, resultat.stderr)
                self.assertEqual(resultat.stdout.split(), attendu)

    def test_requetes_refusees(self):
        sans_windows = RELEASE_13.replace(" windows", "")
        cas = {
            "rôle inconnu": (RELEASE_13, ["releases", "paquets"], "rôle inconnu : paquets .*paquet, windows"),
            "rôle qu'aucune version n'a": (sans_windows, ["releases", "windows"], "aucune .* rôle windows"),
            "rôle inconnu dans le verrou": (RELEASE_13.replace("Roles: paquet", "Roles: paquets"), ["releases"],
                                            "Debian 13 a un rôle inconnu : paquets"),
            "version de Debian inconnue": (RELEASE_13, ["release", "11", "Nom-De-Code"],
                                           "version de Debian inconnue : 11"),
            "sources d'une version inconnue": (RELEASE_13, ["sources-apt", "11"], "version de Debian inconnue : 11"),
            "PostgreSQL d'aucune version": (RELEASE_13, ["release-de-postgresql", "9"], "PostgreSQL 9"),
            "PostgreSQL d'un rôle inconnu": (RELEASE_13, ["postgresql", "serveurs"], "rôle inconnu : serveurs"),
            "partie inconnue": (RELEASE_13 + "\n" + paragraphe_source("openssl", "3.5.1-1"), ["partie", "qt", "Source"],
                                "partie Windows inconnue : qt \\(essai\\)"),
            "champ qu'une partie n'a pas": (RELEASE_13 + "\n" + paragraphe_source("openssl", "3.5.1-1"),
                                            ["partie", "essai", "Correctifs-Laisses"],
                                            "la partie essai n'a pas de champ Correctifs-Laisses"),
            "verrou vide": ("# Nothing but a comment.\n", ["verifier"], "ne décrit aucune version de Debian"),
        }
        for nom, (release, commande, attendu) in cas.items():
            with self.subTest(nom):
                self.ecrire(release=release)
                resultat = self.outil(*commande)
                self.assert_refus(resultat, attendu)
                self.assertEqual(resultat.stdout, "")


if __name__ == "__main__":
    unittest.main()
