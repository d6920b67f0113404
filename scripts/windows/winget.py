#!/usr/bin/python3
"""The winget manifests of the installer (version, installer and default
locale, schema 1.12.0), every fact of the package read from the installer
itself, and their check against an installer.

  winget.py ecrire FICHIER.msi URL DOSSIER     writes the three manifests
  winget.py verifier DOSSIER FICHIER.msi URL   fails when they do not
                                               describe that installer,
                                               served at URL
  winget.py falsifications DOSSIER FICHIER.msi URL
                                               fails unless the check
                                               refuses each forgery of the
                                               manifests, made on a copy

URL is where the installer is published; submitting the manifests to
winget's repository is the maintainer's.
"""

import copy
import hashlib
import pathlib
import re
import subprocess
import sys
import tempfile

import yaml

SCHEMA = "1.12.0"
# Windows Installer's language, as the manifests name it (BCP 47).
LANGUES = {"1036": "fr-FR"}
# Template's platform, as the manifests name it.
ARCHITECTURES = {"x64": "x64", "Intel": "x86", "Arm64": "arm64"}
# Qt 6.8's oldest Windows: Windows 10 1809.
WINDOWS_MINIMAL = "10.0.17763.0"
LICENCE = "MIT"
# What winget passes to an MSI unless told otherwise (its known switches for
# msi and wix); written out so that the manifest says how it installs.
OPTIONS_MSIEXEC = {"Silent": "/quiet /norestart", "SilentWithProgress": "/passive /norestart"}
# Summary information's word count: bit 3 set, no elevation needed.
SANS_ELEVATION = 8

# Constraints of the 1.12.0 schemas on the fields written here.
MOTIFS = {
    "PackageIdentifier": r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$',
    "PackageVersion": r'^[^\\/:*?"<>|\x01-\x1f]+$',
    "InstallerSha256": r"^[A-Fa-f0-9]{64}$",
    "InstallerUrl": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$",
    "ManifestVersion": r"^\d+\.\d+\.\d+$",
}
OBLIGATOIRES = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
}


def msiinfo(*arguments):
    return subprocess.run(["msiinfo", *arguments], check=True, capture_output=True, text=True).stdout


def proprietes(msi):
    """The Property table, whose first three lines are its header."""
    lignes = msiinfo("export", str(msi), "Property").replace("\r", "").splitlines()[3:]
    return dict(ligne.split("\t", 1) for ligne in lignes if ligne)


def resume(msi):
    """The summary information, one "Name: value" a line."""
    return dict(ligne.split(": ", 1) for ligne in msiinfo("suminfo", str(msi)).splitlines() if ": " in ligne)


def empreinte(msi):
    return hashlib.sha256(pathlib.Path(msi).read_bytes()).hexdigest().upper()


def portee(props, infos):
    """A package without ALLUSERS that needs no elevation installs per user."""
    mots = int(infos["Source"].split()[0])
    if "ALLUSERS" not in props and mots & SANS_ELEVATION:
        return "user"
    sys.exit("winget: l'installeur n'est pas par utilisateur (ALLUSERS ou élévation demandée)")


def description(msi, url):
    """What the manifests say of the installer, all of it read from it."""
    props, infos = proprietes(msi), resume(msi)
    plateforme = infos["Template"].split(";")[0]
    return {
        "identifiant": f"{props['Manufacturer']}.tarvel",
        "version": props["ProductVersion"],
        "langue": LANGUES[props["ProductLanguage"]],
        "editeur": props["Manufacturer"],
        "nom": props["ProductName"],
        "resume": infos["Comments"],
        "architecture": ARCHITECTURES[plateforme],
        "portee": portee(props, infos),
        "code_produit": props["ProductCode"],
        "code_mise_a_jour": props["UpgradeCode"],
        "empreinte": empreinte(msi),
        "url": url,
    }


def manifestes(d):
    """The three manifests, by type, in the order winget's own tools write
    their fields."""
    tete = {"PackageIdentifier": d["identifiant"], "PackageVersion": d["version"]}
    queue = {"ManifestVersion": SCHEMA}
    installeur = {
        "Architecture": d["architecture"],
        "InstallerUrl": d["url"],
        "InstallerSha256": d["empreinte"],
        "ProductCode": d["code_produit"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": d["nom"],
            "Publisher": d["editeur"],
            "DisplayVersion": d["version"],
            "ProductCode": d["code_produit"],
            "UpgradeCode": d["code_mise_a_jour"],
        }],
    }
    return {
        "version": {**tete, "DefaultLocale": d["langue"], "ManifestType": "version", **queue},
        "installer": {
            **tete,
            "InstallerLocale": d["langue"],
            "MinimumOSVersion": WINDOWS_MINIMAL,
            "InstallerType": "msi",
            "Scope": d["portee"],
            "InstallModes": ["interactive", "silent", "silentWithProgress"],
            "InstallerSwitches": dict(OPTIONS_MSIEXEC),
            "UpgradeBehavior": "install",
            "Installers": [installeur],
            "ManifestType": "installer",
            **queue,
        },
        "defaultLocale": {
            **tete,
            "PackageLocale": d["langue"],
            "Publisher": d["editeur"],
            "PackageName": d["nom"],
            "License": LICENCE,
            "ShortDescription": d["resume"],
            "ManifestType": "defaultLocale",
            **queue,
        },
    }


def nom_de_fichier(identifiant, type_, langue):
    """Names as in winget's repository: the version manifest bears the bare
    identifier."""
    suffixe = {"version": "", "installer": ".installer", "defaultLocale": f".locale.{langue}"}[type_]
    return f"{identifiant}{suffixe}.yaml"


def ecrire(msi, url, dossier):
    d = description(msi, url)
    dossier = pathlib.Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    for type_, manifeste in manifestes(d).items():
        schema = f"https://aka.ms/winget-manifest.{type_}.{SCHEMA}.schema.json"
        texte = f"# yaml-language-server: $schema={schema}\n" + yaml.safe_dump(
            manifeste, sort_keys=False, allow_unicode=True, width=1000)
        (dossier / nom_de_fichier(d["identifiant"], type_, d["langue"])).write_text(texte, encoding="utf-8")


def lire(dossier):
    """The manifests of DOSSIER, by type."""
    lus = {}
    for chemin in sorted(pathlib.Path(dossier).glob("*.yaml")):
        manifeste = yaml.safe_load(chemin.read_text(encoding="utf-8"))
        lus[manifeste["ManifestType"]] = manifeste
    return lus


def ecarts_de_schema(lus):
    for type_, champs in OBLIGATOIRES.items():
        if type_ not in lus:
            yield f"manifeste {type_} absent"
            continue
        for champ in champs:
            if champ not in lus[type_]:
                yield f"{type_} : {champ} manque"
    for manifeste in lus.values():
        champs = dict(manifeste)
        for installeur in manifeste.get("Installers", []):
            champs.update(installeur)
        for champ, motif in MOTIFS.items():
            if champ in champs and not re.match(motif, str(champs[champ])):
                yield f"{manifeste['ManifestType']} : {champ} ne suit pas le schéma : {champs[champ]}"


def ecarts_a_la_release(lus, msi, url):
    """Every field that the release decides (the installer, and the URL it
    is served at), against the release: where winget downloads from, and
    the publisher and name that a user sees, as much as the bytes it
    checks."""
    attendu = manifestes(description(msi, url))
    for type_ in OBLIGATOIRES:
        for champ in ("PackageIdentifier", "PackageVersion"):
            if lus[type_][champ] != attendu[type_][champ]:
                yield f"{type_} : {champ} {lus[type_][champ]}, la release dit {attendu[type_][champ]}"
    for champ in ("Publisher", "PackageName"):
        if lus["defaultLocale"][champ] != attendu["defaultLocale"][champ]:
            yield f"defaultLocale : {champ} {lus['defaultLocale'][champ]}, la release dit {attendu['defaultLocale'][champ]}"
    installeur, vrai = lus["installer"], attendu["installer"]
    for champ in ("Scope", "InstallerType"):
        if installeur.get(champ) != vrai[champ]:
            yield f"installer : {champ} {installeur.get(champ)}, la release dit {vrai[champ]}"
    if len(installeur["Installers"]) != 1:
        yield f"installer : {len(installeur['Installers'])} installeurs, un seul attendu"
        return
    lu, reel = installeur["Installers"][0], vrai["Installers"][0]
    for champ in ("Architecture", "InstallerSha256", "ProductCode"):
        if str(lu.get(champ)).upper() != reel[champ].upper():
            yield f"installer : {champ} {lu.get(champ)}, la release dit {reel[champ]}"
    # An address differs by a single character: no case folded.
    if lu.get("InstallerUrl") != reel["InstallerUrl"]:
        yield f"installer : InstallerUrl {lu.get('InstallerUrl')}, la release dit {reel['InstallerUrl']}"
    entrees = lu.get("AppsAndFeaturesEntries") or [{}]
    for champ in ("DisplayName", "Publisher", "ProductCode", "UpgradeCode", "DisplayVersion"):
        if entrees[0].get(champ) != reel["AppsAndFeaturesEntries"][0][champ]:
            yield (f"installer : AppsAndFeaturesEntries {champ} {entrees[0].get(champ)},"
                   f" la release dit {reel['AppsAndFeaturesEntries'][0][champ]}")


def ecarts(dossier, msi, url):
    lus = lire(dossier)
    trouves = list(ecarts_de_schema(lus))
    return trouves or list(ecarts_a_la_release(lus, msi, url))


def verifier(dossier, msi, url):
    trouves = ecarts(dossier, msi, url)
    for ecart in trouves:
        print(f"winget: {ecart}", file=sys.stderr)
    return 1 if trouves else 0


# Manifests that another installer, another server or another publisher
# would give, each one field of the true ones changed: by name, the
# manifest, the field's path in it, and its false value.
INSTALLEUR = ("Installers", 0)
ENTREE = (*INSTALLEUR, "AppsAndFeaturesEntries", 0)
FALSIFICATIONS = [
    ("empreinte d'un autre installeur", "installer", (*INSTALLEUR, "InstallerSha256"), "0" * 64),
    ("code produit d'un autre", "installer", (*INSTALLEUR, "ProductCode"), "{00000000-0000-0000-0000-000000000000}"),
    ("code de mise à jour d'un autre", "installer", (*ENTREE, "UpgradeCode"), "{00000000-0000-0000-0000-000000000001}"),
    ("adresse d'un autre serveur", "installer", (*INSTALLEUR, "InstallerUrl"),
     lambda url: re.sub(r"^(\w+://)[^/]+", r"\1tarvel.example.invalid", url)),
    ("adresse d'un autre fichier du même dossier", "installer", (*INSTALLEUR, "InstallerUrl"),
     lambda url: url.rsplit("/", 1)[0] + "/tarvel-0.0.0-win64.msi"),
    # A release served over https, downgraded to plain http; the release
    # check's own server on loopback speaks http, upgraded the other way.
    ("adresse d'un autre protocole", "installer", (*INSTALLEUR, "InstallerUrl"),
     lambda url: re.sub(r"^https?:", lambda m: "http:" if m[0] == "https:" else "https:", url)),
    ("éditeur d'un autre", "defaultLocale", ("Publisher",), "Contoso"),
    ("nom d'un autre", "defaultLocale", ("PackageName",), "Testeur de connexion PostgreSQL (officiel)"),
    ("éditeur d'un autre dans Applications", "installer", (*ENTREE, "Publisher"), "Contoso"),
    ("nom d'un autre dans Applications", "installer", (*ENTREE, "DisplayName"), "tarvel (officiel)"),
]


def falsifier(lus, type_, chemin, valeur):
    """A copy of the manifests with one field changed; None when the field
    holds that value already (the forgery would change nothing)."""
    faux = copy.deepcopy(lus)
    noeud = faux[type_]
    for cle in chemin[:-1]:
        noeud = noeud[cle]
    vrai = noeud[chemin[-1]]
    noeud[chemin[-1]] = valeur(vrai) if callable(valeur) else valeur
    return None if noeud[chemin[-1]] == vrai else faux


def falsifications(dossier, msi, url):
    """Each forgery written into a copy of the manifests: the check must
    refuse every one, and the true manifests, copied the same way, pass."""
    lus = lire(dossier)
    nom_de = {m["ManifestType"]: chemin.name for chemin in pathlib.Path(dossier).glob("*.yaml")
              for m in [yaml.safe_load(chemin.read_text(encoding="utf-8"))]}
    acceptees = []
    with tempfile.TemporaryDirectory() as travail:
        def essayer(manifestes_):
            copie = pathlib.Path(travail, "winget")
            copie.mkdir(exist_ok=True)
            for type_, manifeste in manifestes_.items():
                (copie / nom_de[type_]).write_text(yaml.safe_dump(manifeste, sort_keys=False, allow_unicode=True),
                                                   encoding="utf-8")
            return ecarts(copie, msi, url)
        if essayer(lus):
            sys.exit("winget: la copie des vrais manifestes est refusée : les falsifications ne prouveraient rien")
        for nom, type_, chemin, valeur in FALSIFICATIONS:
            faux = falsifier(lus, type_, chemin, valeur)
            if faux is None:
                sys.exit(f"winget: la falsification « {nom} » ne change rien aux manifestes")
            if not essayer(faux):
                acceptees.append(nom)
    for nom in acceptees:
        print(f"winget: un manifeste falsifié passe pour celui de la release : {nom}", file=sys.stderr)
    if not acceptees:
        print(f"winget: {len(FALSIFICATIONS)} manifestes falsifiés, tous refusés")
    return 1 if acceptees else 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "ecrire":
        ecrire(*sys.argv[2:])
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "verifier":
        return verifier(*sys.argv[2:])
    if len(sys.argv) == 5 and sys.argv[1] == "falsifications":
        return falsifications(*sys.argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
