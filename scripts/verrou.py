#!/usr/bin/python3
"""The lock of tarvel's inputs (scripts/verrou.deb822): the Debian releases
the project builds and tests on, and the source packages that the Windows
packages are built from, each at one version whose .dsc has one SHA-256.

  verrou.py release VERSION CHAMP [--defaut VALEUR]
                                      a field of a release (12, 13, sid)
  verrou.py releases [ROLE]           the releases, or those of a role
  verrou.py release-de-postgresql N   the release whose server is PostgreSQL N
  verrou.py sources-apt VERSION       its sources.list lines
  verrou.py miroirs                   the URIs of Debian's archive and of its
                                      security archive that the lines name
  verrou.py parties                   PARTIE SOURCE VERSION DEBIAN [CORRECTIF...]
  verrou.py verifier                  fails when a locked version is not the
                                      newest its release serves, or is served
                                      with another .dsc
  verrou.py telecharger DOSSIER       the locked source packages into DOSSIER
  verrou.py mettre-a-jour             the newest version served of each

Run by Debian's own Python, which has python3-debian whatever python3 is
first on PATH. The registry's indices are kept in a private apt state per
release (--etat), so that the machine's own sources stay as they are; the
archive's address is the machine's own mirror, as its apt sources name it
(or TARVEL_MIROIR_DEBIAN and TARVEL_MIROIR_SECURITE).
"""

import argparse
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile

from debian.deb822 import Deb822
from debian.debian_support import Version

VERROU = pathlib.Path(__file__).resolve().with_name("verrou.deb822")
# The roles a release may have, as the lock says what each means.
ROLES = ("paquet", "windows", "serveur-de-test")
# Debian's two archives, each with the variable that names it on a machine
# whose apt sources do not.
ARCHIVES = {"debian": "TARVEL_MIROIR_DEBIAN", "securite": "TARVEL_MIROIR_SECURITE"}
# The Labels of Debian's Release files (its debug and ports archives are
# others, with labels of their own).
LABELS_DE_DEBIAN = {"Debian": "debian", "Debian-Security": "securite"}
# Beside the releases' code names, the names by which a machine may take a
# release, and the suites that each release has beside its own.
ALIAS_DE_DEBIAN = {"stable", "oldstable", "oldoldstable", "testing", "unstable", "experimental"}
SUITES_ANNEXES = ("-updates", "-security", "-backports", "-backports-sloppy", "-proposed-updates")
MISE_A_JOUR = "scripts/verrou.py mettre-a-jour"


def echouer(message):
    sys.exit(f"verrou: {message}")


def paragraphes(texte):
    return [p for p in Deb822.iter_paragraphs(texte.splitlines(keepends=True)) if p]


class Miroirs:
    """The URIs of Debian's archive and of its security archive: each
    variable of ARCHIVES, else the first source of the machine's apt that
    serves it. A Debian mirror serves every release, so a machine's sources
    for one release name the mirror of all the others."""

    def __init__(self, noms_de_code):
        self.noms_de_code = set(noms_de_code) | ALIAS_DE_DEBIAN
        self.lus = None

    def __getitem__(self, archive):
        uri = os.environ.get(ARCHIVES[archive]) or self.de_la_machine().get(archive)
        if not uri:
            echouer(f"aucune source d'apt de cette machine ne sert l'archive « {archive} » de Debian "
                    f"(ni {ARCHIVES[archive]} ni les sources d'apt ne la nomment)")
        return uri

    def de_la_machine(self):
        """{archive: URI} in the order apt reads its sources, through apt's
        own reading of them (one-line and deb822 alike, those disabled left
        out)."""
        if self.lus is None:
            # A suite of Debian's name may be another's (a third party's
            # repository for that release): where apt has checked a source's
            # Release file, the archive's own Origin and Label say whose it
            # is; elsewhere the suite's name does.
            releases = {(c["Repo-URI"], c["Release"]): c for c in cibles_d_apt() if "Origin" in c}
            self.lus = {}
            for cible in cibles_d_apt("--no-release-info"):
                release = releases.get((cible["Repo-URI"], cible["Release"]))
                archive = archive_de_la_release(release) if release else self.archive_du_nom(cible)
                if archive:
                    self.lus.setdefault(archive, cible["Repo-URI"].rstrip("/"))
        return self.lus

    def archive_du_nom(self, cible):
        suite = cible["Release"]
        for annexe in SUITES_ANNEXES:
            suite = suite.removesuffix(annexe)
        if suite in self.noms_de_code and cible.get("Component") == "main":
            return archive_de(cible["Release"])
        return None


def archive_de_la_release(release):
    return LABELS_DE_DEBIAN.get(release.get("Label")) if release["Origin"] == "Debian" else None


def cibles_d_apt(*options):
    """The index targets of the machine's apt sources, as apt lists them."""
    resultat = subprocess.run(["apt-get", "indextargets", *options], capture_output=True, text=True)
    if resultat.returncode != 0:
        echouer(f"apt ne lit pas les sources de cette machine :\n{resultat.stderr}")
    return paragraphes(resultat.stdout)


def archive_de(suite):
    return "securite" if suite.endswith("-security") else "debian"


class Verrou:
    def __init__(self, chemin):
        self.chemin = chemin
        tous = paragraphes(chemin.read_text(encoding="utf-8"))
        self.releases = {p["Debian"]: p for p in tous if "Source" not in p}
        self.sources = [p for p in tous if "Source" in p]
        # An empty or cut lock would pass every check, having nothing to check.
        if not self.releases:
            echouer(f"{chemin} ne décrit aucune version de Debian")
        for version, paragraphe in self.releases.items():
            inconnus = set(paragraphe["Roles"].split()) - set(ROLES)
            if inconnus:
                echouer(f"Debian {version} a un rôle inconnu : {' '.join(sorted(inconnus))} ({', '.join(ROLES)})")
        for source in self.sources:
            if source["Debian"] not in self.releases:
                echouer(f"{source['Source']} est pris de Debian {source['Debian']}, que le verrou ne décrit pas")
        self.miroirs = Miroirs(p["Nom-De-Code"] for p in self.releases.values())

    def release(self, version):
        try:
            return self.releases[version]
        except KeyError:
            echouer(f"version de Debian inconnue : {version} ({', '.join(self.releases)})")

    def releases_de(self, role=None):
        if role is not None and role not in ROLES:
            echouer(f"rôle inconnu : {role} ({', '.join(ROLES)})")
        versions = [v for v, p in self.releases.items() if role is None or role in p["Roles"].split()]
        if not versions:
            echouer(f"aucune version de Debian du verrou n'a le rôle {role}" if role else
                    "le verrou ne décrit aucune version de Debian")
        return versions

    def release_de_postgresql(self, majeure):
        for version, paragraphe in self.releases.items():
            if paragraphe["PostgreSQL"] == majeure:
                return version
        serveurs = ", ".join(p["PostgreSQL"] for p in self.releases.values())
        echouer(f"aucune version de Debian ne porte ici PostgreSQL {majeure} ({serveurs})")

    def partie(self, nom):
        for source in self.sources:
            if source["Partie"] == nom:
                return source
        echouer(f"partie Windows inconnue : {nom} ({', '.join(s['Partie'] for s in self.sources)})")

    def sources_apt(self, version, genre="deb", miroirs=None):
        """The lines of a release's suites, from the machine's mirrors or
        from those given ({archive: URI})."""
        miroirs = miroirs or self.miroirs
        return [f"{genre} {miroirs[archive_de(suite)]} {suite} main" for suite in self.release(version)["Suites"].split()]

    def sans_valid_until(self, version):
        return self.release(version).get("Valid-Until") == "non"

    def remplacer(self, source, version, empreinte):
        """The lock's text with one source's version and digest changed, its
        comments and order kept."""
        blocs = re.split(r"(\n\s*\n)", self.chemin.read_text(encoding="utf-8"))
        for i, bloc in enumerate(blocs):
            if re.search(rf"^Source: {re.escape(source)}$", bloc, re.M):
                bloc = re.sub(r"^Version: .*$", f"Version: {version}", bloc, flags=re.M)
                blocs[i] = re.sub(r"^Dsc-Sha256: .*$", f"Dsc-Sha256: {empreinte}", bloc, flags=re.M)
        self.chemin.write_text("".join(blocs), encoding="utf-8")


def sans_epoque(version):
    return version.split(":", 1)[-1]


def nom_dsc(source, version):
    return f"{source}_{sans_epoque(version)}.dsc"


def sha256(chemin):
    with open(chemin, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


class Registre:
    """Debian's source indices of each release, as apt has checked them
    against the archive's signed Release files."""

    def __init__(self, verrou, etat):
        self.verrou = verrou
        self.etat = pathlib.Path(etat)
        self.prets = set()

    def options(self, version):
        dossier = self.etat / version
        options = ["-o", f"Dir::Etc::sourcelist={dossier}/sources.list",
                   "-o", f"Dir::Etc::sourceparts={dossier}/sources.list.d",
                   "-o", f"Dir::State::Lists={dossier}/lists"]
        # As root, apt would drop to its own user, which may not write the
        # caller's folders.
        if os.geteuid() == 0:
            options += ["-o", "APT::Sandbox::User=root"]
        if self.verrou.sans_valid_until(version):
            options += ["-o", "Acquire::Check-Valid-Until=false"]
        return options

    def preparer(self, version):
        if version in self.prets:
            return
        dossier = self.etat / version
        (dossier / "lists" / "partial").mkdir(parents=True, exist_ok=True)
        (dossier / "sources.list.d").mkdir(exist_ok=True)
        (dossier / "sources.list").write_text("\n".join(self.verrou.sources_apt(version, "deb-src")) + "\n")
        resultat = subprocess.run(["apt-get", *self.options(version), "update", "-qq"],
                                  capture_output=True, text=True)
        if resultat.returncode != 0:
            echouer(f"les index de Debian {version} ne se lisent pas :\n{resultat.stderr}")
        self.prets.add(version)

    def versions(self, source, version_debian):
        """{version: SHA-256 of its .dsc} of a source package in a release's
        suites, as their indices list it."""
        self.preparer(version_debian)
        sortie = subprocess.run(["apt-cache", *self.options(version_debian), "showsrc", "--only-source", source],
                                capture_output=True, text=True).stdout
        servies = {}
        for paragraphe in paragraphes(sortie):
            version = paragraphe["Version"]
            for ligne in paragraphe.get("Checksums-Sha256", "").splitlines():
                champs = ligne.split()
                if len(champs) == 3 and champs[2] == nom_dsc(source, version):
                    servies[version] = champs[0]
        return servies

    def telecharger(self, source, version, version_debian, destination):
        """Whether every file of that version came into destination; apt
        checks each against the signed index."""
        self.preparer(version_debian)
        resultat = subprocess.run(["apt-get", *self.options(version_debian), "source", "--download-only", "-qq",
                                   f"{source}={version}"], cwd=destination, capture_output=True, text=True)
        return resultat.returncode == 0


def verifier(verrou, registre):
    """The locked versions that are not the newest their release serves
    across its suites (a security release supersedes the versions before it,
    whatever an index still lists), or that are served with another .dsc,
    each said with the newest served; whether none is."""
    fautes = []
    for source in verrou.sources:
        nom, version, debian = source["Source"], source["Version"], source["Debian"]
        servies = registre.versions(nom, debian)
        if not servies:
            fautes.append(f"{nom} : Debian {debian} n'en sert plus aucune version")
            continue
        plus_recente = max(servies, key=Version)
        if version not in servies:
            fautes.append(f"{nom} {version} (Debian {debian}) n'est plus servi ; le plus récent servi : {plus_recente}")
        elif servies[version] != source["Dsc-Sha256"]:
            fautes.append(f"{nom} {version} : le .dsc servi a pour SHA-256 {servies[version]}, "
                          f"le verrou dit {source['Dsc-Sha256']}")
        elif version != plus_recente:
            fautes.append(f"{nom} {version} (Debian {debian}) n'est pas le plus récent servi : {plus_recente}")
    for faute in fautes:
        print(f"verrou: {faute}", file=sys.stderr)
    if fautes:
        print(f"verrou: à mettre à jour avec « {MISE_A_JOUR} », puis à relire et à committer", file=sys.stderr)
    return not fautes


def fichiers_du_dsc(dsc):
    """{file: SHA-256} as the .dsc's Checksums-Sha256 lists them."""
    paragraphe = Deb822(dsc.read_text(encoding="utf-8").splitlines(keepends=True))
    lignes = [ligne.split() for ligne in paragraphe.get("Checksums-Sha256", "").splitlines() if ligne.strip()]
    return {nom: empreinte for empreinte, _, nom in lignes}


def defauts(dossier, source):
    """What dossier lacks of a locked source package: its .dsc with the
    lock's digest, then each file the .dsc lists with the digest it gives.
    Empty when the package is there whole."""
    dsc = dossier / nom_dsc(source["Source"], source["Version"])
    if not dsc.is_file():
        return [f"{dsc.name} manque"]
    empreinte = sha256(dsc)
    if empreinte != source["Dsc-Sha256"]:
        return [f"{dsc.name} a pour SHA-256 {empreinte}, le verrou dit {source['Dsc-Sha256']}"]
    fautes = []
    for nom, attendue in fichiers_du_dsc(dsc).items():
        if not (dossier / nom).is_file():
            fautes.append(f"{nom} manque")
        elif sha256(dossier / nom) != attendue:
            fautes.append(f"{nom} n'a pas le SHA-256 que {dsc.name} lui donne")
    return fautes


def telecharger(verrou, registre, dossier):
    """The locked source packages whole in dossier; the files of any other
    version or package removed. A package comes in only once all its files
    are checked, each against its .dsc and the .dsc against the lock, and
    its .dsc last: a fetch cut short leaves nothing that looks whole."""
    dossier.mkdir(parents=True, exist_ok=True)
    gardes = set()
    for source in verrou.sources:
        nom, version = source["Source"], source["Version"]
        dsc = nom_dsc(nom, version)
        if defauts(dossier, source):
            with tempfile.TemporaryDirectory(dir=dossier, prefix=".telechargement.") as travail:
                travail = pathlib.Path(travail)
                if not registre.telecharger(nom, version, source["Debian"], travail):
                    echouer(f"{nom} {version} ne se télécharge pas en entier ; « {MISE_A_JOUR} » prend le plus récent servi")
                fautes = defauts(travail, source)
                if fautes:
                    echouer(f"{nom} {version} n'est pas venu en entier, rien n'en est gardé : {' ; '.join(fautes)}")
                for fichier in [*fichiers_du_dsc(travail / dsc), dsc]:
                    (travail / fichier).replace(dossier / fichier)
        gardes |= set(fichiers_du_dsc(dossier / dsc)) | {dsc}
        print(f"verrou: {nom} {version} (Debian {source['Debian']})")
    for fichier in dossier.iterdir():
        if fichier.is_file() and fichier.name not in gardes:
            fichier.unlink()


def serie_de_correctifs(dossier, dsc):
    """The names in debian/patches/series of the unpacked Debian part."""
    for nom in fichiers_du_dsc(dsc):
        if ".debian.tar." in nom:
            with tarfile.open(dossier / nom) as archive:
                try:
                    serie = archive.extractfile("debian/patches/series").read().decode()
                except KeyError:
                    return []
            return [ligne.split()[0] for ligne in serie.splitlines() if ligne.strip() and not ligne.startswith("#")]
    return []


def mettre_a_jour(verrou, registre):
    """Each source at the newest version its release serves, fetched whole,
    whose series still holds the patches that the build leaves out. A
    locked version served with another .dsc is refused, never rewritten: an
    archive never changes a version's files, so it is a fault or a
    forgery."""
    changements, refus = [], []
    for source in verrou.sources:
        nom, version, debian = source["Source"], source["Version"], source["Debian"]
        servies = registre.versions(nom, debian)
        if not servies:
            refus.append(f"{nom} : Debian {debian} n'en sert aucune version")
            continue
        if version in servies and servies[version] != source["Dsc-Sha256"]:
            refus.append(f"{nom} {version} : le .dsc servi a pour SHA-256 {servies[version]}, le verrou dit "
                         f"{source['Dsc-Sha256']} ; une archive ne change pas les fichiers d'une version, "
                         "le verrou est laissé tel quel")
            continue
        plus_recente = max(servies, key=Version)
        if plus_recente == version:
            continue
        with tempfile.TemporaryDirectory() as travail:
            if not registre.telecharger(nom, plus_recente, debian, travail):
                refus.append(f"{nom} {plus_recente}, le plus récent servi, ne se télécharge pas en entier")
                continue
            dsc = pathlib.Path(travail) / nom_dsc(nom, plus_recente)
            laisses = source.get("Correctifs-Laisses", "").split()
            manquants = [c for c in laisses if c not in serie_de_correctifs(pathlib.Path(travail), dsc)]
            if manquants:
                refus.append(f"{nom} {plus_recente} : sa série de correctifs n'a plus {' '.join(manquants)}, que la "
                             "construction laisse de côté ; revoir Correctifs-Laisses et la recette de la partie "
                             "(scripts/windows/recettes/)")
                continue
            verrou.remplacer(nom, plus_recente, sha256(dsc))
            changements.append(f"{nom} : {version} → {plus_recente}")
    for ligne in changements or ["rien n'a changé"]:
        print(f"verrou: {ligne}")
    for ligne in refus:
        print(f"verrou: {ligne}", file=sys.stderr)
    return not refus


def etat_par_defaut():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "tarvel-apt")


def main():
    analyseur = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    analyseur.add_argument("--etat", default=etat_par_defaut(), help="the private apt states' folder")
    analyseur.add_argument("--verrou", type=pathlib.Path, default=os.environ.get("TARVEL_VERROU", VERROU),
                           help="another lock than the tree's (default: TARVEL_VERROU, else the tree's)")
    commandes = analyseur.add_subparsers(dest="commande", required=True)
    release = commandes.add_parser("release")
    release.add_argument("version")
    release.add_argument("champ")
    release.add_argument("--defaut", help="the value of a field the release lacks")
    commandes.add_parser("releases").add_argument("role", nargs="?")
    commandes.add_parser("release-de-postgresql").add_argument("majeure")
    commandes.add_parser("postgresql").add_argument("role", nargs="?")
    partie = commandes.add_parser("partie")
    partie.add_argument("nom")
    partie.add_argument("champ")
    partie.add_argument("--defaut", help="the value of a field the part lacks")
    commandes.add_parser("sources-apt").add_argument("version")
    commandes.add_parser("miroirs")
    commandes.add_parser("parties")
    commandes.add_parser("verifier")
    commandes.add_parser("telecharger").add_argument("dossier", type=pathlib.Path)
    commandes.add_parser("mettre-a-jour")
    arguments = analyseur.parse_args()

    verrou = Verrou(arguments.verrou)
    registre = Registre(verrou, arguments.etat)
    if arguments.commande == "release":
        valeur = verrou.release(arguments.version).get(arguments.champ, arguments.defaut)
        if valeur is None:
            echouer(f"Debian {arguments.version} n'a pas de champ {arguments.champ}")
        print(valeur)
    elif arguments.commande == "partie":
        valeur = verrou.partie(arguments.nom).get(arguments.champ, arguments.defaut)
        if valeur is None:
            echouer(f"la partie {arguments.nom} n'a pas de champ {arguments.champ}")
        print(valeur)
    elif arguments.commande == "postgresql":
        print("\n".join(verrou.release(v)["PostgreSQL"] for v in verrou.releases_de(arguments.role)))
    elif arguments.commande == "releases":
        print("\n".join(verrou.releases_de(arguments.role)))
    elif arguments.commande == "release-de-postgresql":
        print(verrou.release_de_postgresql(arguments.majeure))
    elif arguments.commande == "sources-apt":
        print("\n".join(verrou.sources_apt(arguments.version)))
    elif arguments.commande == "miroirs":
        for archive in ARCHIVES:
            print(archive, verrou.miroirs[archive])
    elif arguments.commande == "parties":
        for source in verrou.sources:
            print(source["Partie"], source["Source"], source["Version"], source["Debian"],
                  *source.get("Correctifs-Laisses", "").split(), sep="\t")
    elif arguments.commande == "verifier":
        return 0 if verifier(verrou, registre) else 1
    elif arguments.commande == "telecharger":
        if not verifier(verrou, registre):
            return 1
        telecharger(verrou, registre, arguments.dossier)
    elif arguments.commande == "mettre-a-jour":
        return 0 if mettre_a_jour(verrou, registre) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
