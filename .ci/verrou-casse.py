#!/usr/bin/python3
"""A copy of the lock that CI reads (TARVEL_VERROU, else the tree's) with
one part pinned where CI must refuse it, for .ci/verrou-casse.sh; prints
the newest version that the part's release serves, which CI must then name.

  verrou-casse.py --etat DOSSIER PARTIE remplacee|absente COPIE

remplacee: the version just below the newest that the release serves, with
its own .dsc digest as the signed index lists it. The index still lists it
beside the release that superseded it (a security release), so a lock that
only asked whether its version is served would pass it.
absente: a version below every served one, which no suite serves (a
stable release's point release drops the versions it replaces).
"""

import argparse
import os
import pathlib
import shutil
import sys

from debian.debian_support import Version

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import verrou  # noqa: E402


def version_cassee(cas, servies):
    """(version, .dsc digest or None) of the case, from {version: digest}."""
    ordre = sorted(servies, key=Version)
    if cas == "absente":
        return f"{ordre[0]}~retiree", None
    if len(ordre) < 2:
        verrou.echouer(f"une seule version servie ({ordre[0]}) : aucune qu'une autre remplace")
    return ordre[-2], servies[ordre[-2]]


def main():
    analyseur = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    analyseur.add_argument("--etat", required=True, help="the private apt states' folder")
    analyseur.add_argument("partie")
    analyseur.add_argument("cas", choices=("remplacee", "absente"))
    analyseur.add_argument("copie", type=pathlib.Path)
    arguments = analyseur.parse_args()

    shutil.copyfile(os.environ.get("TARVEL_VERROU", verrou.VERROU), arguments.copie)
    copie = verrou.Verrou(arguments.copie)
    source = next((s for s in copie.sources if s["Partie"] == arguments.partie), None)
    if source is None:
        verrou.echouer(f"le verrou n'a pas de partie {arguments.partie}")
    servies = verrou.Registre(copie, arguments.etat).versions(source["Source"], source["Debian"])
    if not servies:
        verrou.echouer(f"Debian {source['Debian']} ne sert aucune version de {source['Source']}")
    version, empreinte = version_cassee(arguments.cas, servies)
    copie.remplacer(source["Source"], version, empreinte or source["Dsc-Sha256"])
    print(max(servies, key=Version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
