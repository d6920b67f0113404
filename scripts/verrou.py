#!/usr/bin/python3
"""The lock of tarvel's inputs (scripts/verrou.deb822): the Debian releases
the project builds and tests on, and the source packages that the Windows
packages are built from, each at one version whose .dsc has one SHA-256.

  verrou.py release VERSION CHAMP [--defaut VALEUR]
                                      a field of a release (12, 13, sid)
  verrou.py releases [ROLE]           the releases, or those of a role
  verrou.py release-de-postgresql N   the release whose server is PostgreSQL N
  verrou.py sources-apt VERSION       its sources.list lines
  verrou.py parties                   PARTIE SOURCE VERSION DEBIAN [CORRECTIF...]
  verrou.py verifier                  fails when the registry no longer serves
                                      a locked version, or serves another .dsc
  verrou.py telecharger DOSSIER       the locked source packages into DOSSIER
  verrou.py mettre-a-jour             the newest version served whole of each

Run by Debian's own Python, which has python3-debian whatever python3 is
first on PATH. The registry's indices are kept in a private apt state per
release (--etat), so that the machine's own sources stay as they are.
"""

import argparse
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from debian.deb822 import Deb822
from debian.debian_support import Version

VERROU = pathlib.Path(__file__).resolve().with_name("verrou.deb822")
MIROIR = "http://deb.debian.org/debian"
MIROIR_SECURITE = "http://deb.debian.org/debian-security"
MISE_A_JOUR = "scripts/verrou.py mettre-a-jour"


def echouer(message):
    sys.exit(f"verrou: {message}")


def paragraphes(texte):
    return [p for p in Deb822.iter_paragraphs(texte.splitlines(keepends=True)) if p]


class Verrou:
    def __init__(self, chemin):
        self.chemin = chemin
        tous = paragraphes(chemin.read_text(encoding="utf-8"))
        self.releases = {p["Debian"]: p for p in tous if "Source" not in p}
        self.sources = [p for p in tous if "Source" in p]
        for source in self.sources:
            if source["Debian"] not in self.releases:
                echouer(f"{source['Source']} est pris de Debian {source['Debian']}, que le verrou ne décrit pas")

    def release(self, version):
        try:
            return self.releases[version]
        except KeyError:
            echouer(f"version de Debian inconnue : {version} ({', '.join(self.releases)})")

    def releases_de(self, role=None):
        return [v for v, p in self.releases.items() if role is None or role in p["Roles"].split()]

    def release_de_postgresql(self, majeure):
        for version, paragraphe in self.releases.items():
            if paragraphe["PostgreSQL"] == majeure:
                return version
        serveurs = ", ".join(p["PostgreSQL"] for p in self.releases.values())
        echouer(f"aucune version de Debian ne porte ici PostgreSQL {majeure} ({serveurs})")

    def sources_apt(self, version, genre="deb"):
        lignes = []
        for suite in self.release(version)["Suites"].split():
            miroir = MIROIR_SECURITE if suite.endswith("-security") else MIROIR
            lignes.append(f"{genre} {miroir} {suite} main")
        return lignes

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
    """The locked versions that the registry no longer serves, or serves with
    another .dsc, each said with the newest served; whether all are served."""
    fautes = []
    for source in verrou.sources:
        nom, version, debian = source["Source"], source["Version"], source["Debian"]
        servies = registre.versions(nom, debian)
        if not servies:
            fautes.append(f"{nom} : Debian {debian} n'en sert plus aucune version")
        elif version not in servies:
            plus_recente = max(servies, key=Version)
            fautes.append(f"{nom} {version} (Debian {debian}) n'est plus servi ; le plus récent servi : {plus_recente}")
        elif servies[version] != source["Dsc-Sha256"]:
            fautes.append(f"{nom} {version} : le .dsc servi a pour SHA-256 {servies[version]}, "
                          f"le verrou dit {source['Dsc-Sha256']}")
    for faute in fautes:
        print(f"verrou: {faute}", file=sys.stderr)
    if fautes:
        print(f"verrou: à mettre à jour avec « {MISE_A_JOUR} », puis à relire et à committer", file=sys.stderr)
    return not fautes


def telecharger(verrou, registre, dossier):
    """The locked source packages whole in dossier, each .dsc's digest
    checked; the files of any other version or package removed."""
    dossier.mkdir(parents=True, exist_ok=True)
    gardes = set()
    for source in verrou.sources:
        nom, version = source["Source"], source["Version"]
        dsc = dossier / nom_dsc(nom, version)
        if not dsc.exists() or sha256(dsc) != source["Dsc-Sha256"]:
            with tempfile.TemporaryDirectory(dir=dossier, prefix=".telechargement.") as travail:
                if not registre.telecharger(nom, version, source["Debian"], travail):
                    echouer(f"{nom} {version} ne se télécharge pas en entier ; « {MISE_A_JOUR} » prend le plus récent servi")
                empreinte = sha256(pathlib.Path(travail) / dsc.name)
                if empreinte != source["Dsc-Sha256"]:
                    echouer(f"{dsc.name} a pour SHA-256 {empreinte}, le verrou dit {source['Dsc-Sha256']}")
                for fichier in pathlib.Path(travail).iterdir():
                    fichier.replace(dossier / fichier.name)
        gardes |= set(fichiers_du_dsc(dsc)) | {dsc.name}
        print(f"verrou: {nom} {version} (Debian {source['Debian']})")
    for fichier in dossier.iterdir():
        if fichier.is_file() and fichier.name not in gardes:
            fichier.unlink()


def fichiers_du_dsc(dsc):
    paragraphe = Deb822(dsc.read_text(encoding="utf-8").splitlines(keepends=True))
    return [ligne.split()[2] for ligne in paragraphe.get("Checksums-Sha256", "").splitlines() if ligne.strip()]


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
    """Each source at the newest version its release serves whole, whose
    series still holds the patches that the build leaves out."""
    changements, refus = [], []
    for source in verrou.sources:
        nom, debian = source["Source"], source["Debian"]
        laisses = source.get("Correctifs-Laisses", "").split()
        servies = registre.versions(nom, debian)
        for version in sorted(servies, key=Version, reverse=True):
            if version == source["Version"] and servies[version] == source["Dsc-Sha256"]:
                break
            with tempfile.TemporaryDirectory() as travail:
                if not registre.telecharger(nom, version, debian, travail):
                    print(f"verrou: {nom} {version} n'est pas servi en entier, le suivant est essayé", file=sys.stderr)
                    continue
                dsc = pathlib.Path(travail) / nom_dsc(nom, version)
                manquants = [c for c in laisses if c not in serie_de_correctifs(pathlib.Path(travail), dsc)]
                if manquants:
                    refus.append(f"{nom} {version} : sa série de correctifs n'a plus {' '.join(manquants)}, que la "
                                 "construction laisse de côté ; revoir Correctifs-Laisses et scripts/windows/options.sh")
                    break
                verrou.remplacer(nom, version, sha256(dsc))
                changements.append(f"{nom} : {source['Version']} → {version}")
            break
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
    commandes.add_parser("sources-apt").add_argument("version")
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
    elif arguments.commande == "releases":
        print("\n".join(verrou.releases_de(arguments.role)))
    elif arguments.commande == "release-de-postgresql":
        print(verrou.release_de_postgresql(arguments.majeure))
    elif arguments.commande == "sources-apt":
        print("\n".join(verrou.sources_apt(arguments.version)))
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
