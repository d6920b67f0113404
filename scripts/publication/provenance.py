#!/usr/bin/python3
"""A release's provenance: an in-toto Statement (v1) whose predicate is
SLSA's build provenance (v1), naming each file of the release with its
SHA-256, the commit it was built from, and the inputs that the lock
(scripts/verrou.deb822) pins: the Debian releases' suites that the packages
were built with, on the Debian mirrors that it names (the machine's own),
and the source packages of the Windows libraries, each by the SHA-256 of
its .dsc.

  provenance.py ecrire PUBLICATION SORTIE --revision N --debut SECONDES
                       --epoque SOURCE_DATE_EPOCH --cles jetables|environnement
                       [--systeme VERSION=LIEU]...
      the statement of the release in folder PUBLICATION, whose files are
      those its SHA256SUMS lists, and SHA256SUMS itself; one line of JSON
      (the .intoto.jsonl form), signed beside it as SHA256SUMS is.

  provenance.py verifier FICHIER PUBLICATION --commit COMMIT
      fails unless the statement names COMMIT, the lock as it is in this
      clone, and exactly the files of PUBLICATION's SHA256SUMS (and
      SHA256SUMS), each with the digest it has.

Run by Debian's own Python, which alone has python3-debian (the lock's reader).
"""

import argparse
import hashlib
import json
import pathlib
import subprocess
import sys
import uuid
from datetime import datetime, timezone

RACINE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(RACINE / "scripts"))
sys.path.insert(0, str(RACINE / "scripts" / "sbom"))
import verrou  # noqa: E402
from sbom import purl_debian  # noqa: E402

STATEMENT = "https://in-toto.io/Statement/v1"
SLSA = "https://slsa.dev/provenance/v1"
# What the statement's fields mean, described in docs/publication.md; the
# project has no domain of its own, so the reserved one stands for it.
TYPE_DE_CONSTRUCTION = "https://tarvel.example.org/publication/v1"
CONSTRUCTEUR = "https://tarvel.example.org/publication/scripts/publier.sh"
SOMMES = "SHA256SUMS"
VERROU = "scripts/verrou.deb822"


def echouer(message):
    sys.exit(f"provenance: {message}")


def sha256(chemin):
    with open(chemin, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def git(*arguments):
    return subprocess.run(["git", "-c", f"safe.directory={RACINE}", "-C", str(RACINE), *arguments],
                          capture_output=True, text=True, check=True).stdout.strip()


def sommes(publication):
    """{file: SHA-256} as PUBLICATION's SHA256SUMS lists them."""
    liste = {}
    for ligne in (publication / SOMMES).read_text(encoding="utf-8").splitlines():
        empreinte, _, nom = ligne.partition("  ")
        if len(empreinte) != 64 or not nom:
            echouer(f"ligne illisible dans {SOMMES} : {ligne!r}")
        liste[nom] = empreinte
    return liste


def sujets(publication):
    liste = sommes(publication)
    liste[SOMMES] = sha256(publication / SOMMES)
    return [{"name": nom, "digest": {"sha256": empreinte}} for nom, empreinte in sorted(liste.items())]


def source_du_depot():
    """The clone's commit, with the address it was cloned from when that is a
    repository others can reach (a local path names only the builder's
    machine)."""
    dependance = {"name": "tarvel", "digest": {"gitCommit": git("rev-parse", "HEAD")}}
    try:
        origine = git("remote", "get-url", "origin")
    except subprocess.CalledProcessError:
        origine = ""
    if "://" in origine or origine.startswith("git@"):
        dependance["uri"] = f"git+{origine}"
    return dependance


def miroirs_de_la_machine():
    """{archive: URI} of the Debian mirrors that the release's systems and
    its Windows sources were taken from: this machine's own."""
    lecture = verrou.Verrou(verrou.VERROU)
    return {archive: lecture.miroirs[archive] for archive in verrou.ARCHIVES}


def dependances_du_verrou(miroirs):
    """The lock itself, the suites of every release that a package is built
    on, on the mirrors given, and the locked source packages."""
    lecture = verrou.Verrou(verrou.VERROU)
    dependances = [{"name": VERROU, "digest": {"sha256": sha256(RACINE / VERROU)}}]
    for version in lecture.releases:
        if not {"paquet", "windows"} & set(lecture.release(version)["Roles"].split()):
            continue
        for ligne in lecture.sources_apt(version, miroirs=miroirs):
            _, miroir, suite, _ = ligne.split()
            dependances.append({"name": f"debian-{version}", "uri": f"{miroir}/dists/{suite}"})
    for source in lecture.sources:
        dependances.append({
            "name": verrou.nom_dsc(source["Source"], source["Version"]),
            "uri": purl_debian(source["Source"], f"debian-{source['Debian']}", "source", source["Version"]),
            "digest": {"sha256": source["Dsc-Sha256"]},
        })
    return dependances


def horodatage(instant):
    return instant.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def ecrire(arguments):
    publication = pathlib.Path(arguments.publication)
    systemes = dict(s.split("=", 1) for s in arguments.systeme)
    miroirs = miroirs_de_la_machine()
    declaration = {
        "_type": STATEMENT,
        "subject": sujets(publication),
        "predicateType": SLSA,
        "predicate": {
            "buildDefinition": {
                "buildType": TYPE_DE_CONSTRUCTION,
                "externalParameters": {"revision": arguments.revision, "cles": arguments.cles},
                "internalParameters": {"SOURCE_DATE_EPOCH": arguments.epoque, "systemes": systemes,
                                       "miroirs": miroirs},
                "resolvedDependencies": [source_du_depot(), *dependances_du_verrou(miroirs)],
            },
            "runDetails": {
                "builder": {"id": CONSTRUCTEUR},
                "metadata": {
                    "invocationId": str(uuid.uuid4()),
                    "startedOn": horodatage(datetime.fromtimestamp(arguments.debut)),
                    "finishedOn": horodatage(datetime.now()),
                },
            },
        },
    }
    pathlib.Path(arguments.sortie).write_text(json.dumps(declaration, ensure_ascii=False) + "\n", encoding="utf-8")


def verifier(arguments):
    publication = pathlib.Path(arguments.publication)
    lignes = pathlib.Path(arguments.fichier).read_text(encoding="utf-8").splitlines()
    if len(lignes) != 1:
        echouer(f"{arguments.fichier} doit tenir une déclaration sur une ligne, il en tient {len(lignes)}")
    declaration = json.loads(lignes[0])
    erreurs = []
    if declaration.get("_type") != STATEMENT or declaration.get("predicateType") != SLSA:
        erreurs.append("ce n'est pas une déclaration in-toto v1 de provenance SLSA v1")
    annonces = {s["name"]: s["digest"].get("sha256") for s in declaration.get("subject", [])}
    attendus = {s["name"]: s["digest"]["sha256"] for s in sujets(publication)}
    for nom in sorted(annonces.keys() | attendus.keys()):
        if nom not in attendus:
            erreurs.append(f"elle nomme {nom}, que {SOMMES} ne liste pas")
        elif nom not in annonces:
            erreurs.append(f"elle ne nomme pas {nom}")
        elif annonces[nom] != sha256(publication / nom):
            erreurs.append(f"{nom} n'a pas l'empreinte qu'elle lui donne")
    definition = declaration.get("predicate", {}).get("buildDefinition", {})
    dependances = definition.get("resolvedDependencies", [])
    if not any(d.get("digest", {}).get("gitCommit") == arguments.commit for d in dependances):
        erreurs.append(f"elle ne nomme pas le commit {arguments.commit}")
    if not any(d.get("name") == VERROU and d.get("digest", {}).get("sha256") == sha256(RACINE / VERROU)
               for d in dependances):
        erreurs.append(f"elle ne nomme pas {VERROU} tel qu'il est")
    # The suites' addresses are those of the mirrors the statement says the
    # release was made from, which need not be the verifying machine's.
    miroirs = definition.get("internalParameters", {}).get("miroirs", {})
    if set(miroirs) != set(verrou.ARCHIVES):
        erreurs.append(f"elle ne nomme pas les miroirs de Debian d'où elle vient ({', '.join(verrou.ARCHIVES)})")
    else:
        for dependance in dependances_du_verrou(miroirs):
            if dependance not in dependances:
                erreurs.append(f"elle ne nomme pas {dependance['name']} ({dependance.get('uri', 'son empreinte')}) "
                               "comme le verrou le dit")
    if erreurs:
        echouer(f"{arguments.fichier} :\n  - " + "\n  - ".join(erreurs))


def main():
    analyse = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commandes = analyse.add_subparsers(dest="commande", required=True)
    e = commandes.add_parser("ecrire")
    e.add_argument("publication")
    e.add_argument("sortie")
    e.add_argument("--revision", required=True)
    e.add_argument("--debut", type=int, required=True, help="seconds since the epoch")
    e.add_argument("--epoque", required=True, help="SOURCE_DATE_EPOCH")
    e.add_argument("--cles", choices=["jetables", "environnement"], required=True)
    e.add_argument("--systeme", action="append", default=[], help="VERSION=LIEU")
    e.set_defaults(faire=ecrire)
    v = commandes.add_parser("verifier")
    v.add_argument("fichier")
    v.add_argument("publication")
    v.add_argument("--commit", required=True)
    v.set_defaults(faire=verifier)
    arguments = analyse.parse_args()
    arguments.faire(arguments)


if __name__ == "__main__":
    main()
