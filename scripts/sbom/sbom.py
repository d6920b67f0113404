#!/usr/bin/env python3
"""The CycloneDX 1.5 document (SBOM) that each package of tarvel carries,
written from what the build used, never by hand:

  sbom.py debian  SUBSTVARS DOSSIER SORTIE
      the Debian package: tarvel (version, licence, commit) and the Debian
      packages it depends on, as debhelper's SUBSTVARS
      (debian/tarvel.substvars) fill its Depends field, their purls
      naming the Debian release this runs on (/etc/os-release), the one the
      package is built for, and the package's architecture (DEB_HOST_ARCH:
      arm64 for a cross build); each file of the staged tree DOSSIER with its
      SHA-256.

  sbom.py windows DOSSIER SORTIE --prefixe PREFIXE... --runtime DLL...
                  --sources DOSSIER_SOURCES --attributions-qt LISTE
                  [--exclus PAQUET="a.patch b.patch"]... [--propre PAQUET=CORRECTIF]...
      the Windows packages: tarvel and each library they ship, named by the
      Debian source package it was built from (the prefix's source-debian
      file), with the number of Debian's patches applied and the text of the
      build's own applied after them (CORRECTIF), its licence, a purl
      and the SHA-256 of each of its files in DOSSIER (the package's folder);
      within Qt, the code from other projects that its DLLs hold, from Qt's
      own records (LISTE, the notices' licences/Qt/third-party.json); the
      MinGW-w64 runtime DLLs by the Debian packages that hold them. Which
      library loads which comes from the DLLs' import tables. Each library's
      purl names the release the lock takes its sources from
      (scripts/verrou.deb822), the runtime's the release this runs on, whose
      packages hold it.

  sbom.py outils debian|windows
      the tools that build that package, one "name version" a line, as the
      Windows notices list them.

Each document names the tools that built its package, in its formulation (how
CycloneDX says a component was made): the build system's own Debian packages
at their installed versions, as Debian's .buildinfo records a build's, so that
a rebuild can tell whether it used the same tools.

The version is tarvel's CMake project version (TARVEL_VERSION in the
environment), the commit the sources'; every date is SOURCE_DATE_EPOCH's,
and the serial number a digest of the rest: one commit, one document.
"""

import argparse
import fnmatch
import hashlib
import importlib.util
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import uuid
from datetime import datetime, timezone

RACINE = pathlib.Path(__file__).resolve().parents[2]
CIBLE = "x86_64-w64-mingw32"
# Qt's part in the lock, whose component lists the code from other projects
# that its DLLs hold.
PARTIE_QT = "qt"
# The MinGW-w64 runtime, by the Debian source package of the binary package
# that installs each DLL.
RUNTIME = {
    "gcc-mingw-w64": ("GCC's runtime libraries", "GPL-3.0-or-later WITH GCC-exception-3.1",
                      ["licences/MinGW-w64/gcc.txt", "licences/MinGW-w64/GPL-3.txt"]),
    "mingw-w64": ("winpthreads", "MIT AND BSD-3-Clause", ["licences/MinGW-w64/mingw-w64.txt"]),
}
# tarvel's own files in the Windows packages; the SBOM itself is the one file
# that cannot list its own digest.
FICHIERS_TARVEL = ["tarvel.exe", "qt.conf", "tarvel.ini.exemple", "licences/tarvel.txt", "licences/README.txt"]


def champ_de_recette(partie, champ):
    """A field of a Windows part's recipe (scripts/windows/recettes/), its
    values one a line."""
    fait = subprocess.run(["bash", str(RACINE / "scripts/windows/recette.sh"), partie, champ],
                          capture_output=True, text=True)
    if fait.returncode != 0:
        echouer(fait.stderr.strip())
    return fait.stdout.splitlines()


def bibliotheque(partie):
    """Each library shipped for Windows, by its part in the lock
    (scripts/verrou.deb822, which names its source package, version and
    release), as its recipe describes it: what it is, its licence as an SPDX
    expression, and the package's files that come from it (shell patterns on
    paths inside the package, its notices' folder included)."""
    fichiers = []
    for installe in champ_de_recette(partie, "installes"):
        chemin, destination = installe.split(" ")
        nom = "*" if chemin.endswith("/") else chemin.rsplit("/", 1)[-1]
        fichiers.append(nom if destination == "." else f"{destination}/{nom}")
    fichiers.append(f"licences/{champ_de_recette(partie, 'notices')[0]}/*")
    return champ_de_recette(partie, "titre")[0], champ_de_recette(partie, "licence")[0], fichiers


def echouer(message):
    sys.exit(f"sbom: {message}")


def commande(*arguments, **options):
    # Read in the C locale: objdump's labels are translated.
    environnement = dict(os.environ, LC_ALL="C")
    return subprocess.run(arguments, check=True, capture_output=True, text=True, env=environnement,
                          **options).stdout


def epoque():
    valeur = os.environ.get("SOURCE_DATE_EPOCH") or commande("git", "-C", str(RACINE), "log", "-1", "--format=%ct")
    if not valeur.strip().isdigit():
        echouer(f"SOURCE_DATE_EPOCH n'est pas un nombre de secondes : {valeur!r}")
    return int(valeur)


def commit():
    """The sources' commit: in an archive of them (git archive, the Debian
    source package's tarball), the one git wrote into scripts/sbom/commit;
    in a clone, its HEAD."""
    ecrit = (RACINE / "scripts" / "sbom" / "commit").read_text().strip()
    if re.fullmatch(r"[0-9a-f]{40}", ecrit):
        return ecrit
    return commande("git", "-C", str(RACINE), "rev-parse", "HEAD").strip()


def sha256(chemin):
    with open(chemin, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def distribution_du_systeme():
    """The Debian release this runs on, as purls name it: debian-12 on
    bookworm. What the system's own packages are depends on it."""
    try:
        systeme = platform.freedesktop_os_release()
    except OSError:
        echouer("ni /etc/os-release ni /usr/lib/os-release : la version de Debian est inconnue")
    identifiant, numero = systeme.get("ID"), systeme.get("VERSION_ID", "")
    if identifiant != "debian" or not re.fullmatch(r"[0-9]+", numero):
        echouer(f"ce système n'est pas une version de Debian (ID={identifiant}, VERSION_ID={numero})")
    return f"debian-{numero}"


def purl_debian(nom, distribution, arch, version=None):
    # A purl's name and version are percent-encoded: of what Debian allows in
    # them, a "+" (libstdc++6, 6.4.2+dfsg-10). An epoch's ":" stays as it is:
    # the purl format never encodes it.
    def encoder(texte):
        return texte.replace("%", "%25").replace("+", "%2B")
    purl = f"pkg:deb/debian/{encoder(nom)}"
    if version is not None:
        purl += f"@{encoder(version)}"
    return f"{purl}?arch={arch}&distro={distribution}"


def fichiers(dossier, sauf):
    """Every file under dossier, as (path inside it, SHA-256), sorted."""
    dossier = pathlib.Path(dossier)
    chemins = sorted(p for p in dossier.rglob("*") if p.is_file() and p.resolve() != sauf)
    return [(p.relative_to(dossier).as_posix(), sha256(p)) for p in chemins]


def composant_fichier(chemin, empreinte):
    return {"type": "file", "bom-ref": f"fichier:{chemin}", "name": chemin,
            "hashes": [{"alg": "SHA-256", "content": empreinte}]}


def tarvel(version):
    return {"type": "application", "bom-ref": "tarvel", "name": "tarvel", "version": version,
            "description": "Utilitaire de test d'une connexion PostgreSQL",
            "licenses": [{"expression": "MIT"}],
            "properties": [{"name": "tarvel:commit", "value": commit()}]}


def document(racine, composants, dependances, paquet):
    """The whole document, the tools that build paquet in its formulation;
    its serial number is drawn from its own content."""
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(epoque(), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "name": "scripts/sbom/sbom.py",
                                      "version": racine["version"]}]},
            "component": racine,
        },
        "components": composants,
        "dependencies": dependances,
        "formulation": [{"bom-ref": "construction", "components": composants_outils(paquet)}],
    }
    contenu = json.dumps(bom, sort_keys=True, ensure_ascii=False).encode()
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(contenu).hexdigest()))
    return bom


def ecrire(bom, sortie):
    sortie.parent.mkdir(parents=True, exist_ok=True)
    sortie.write_text(json.dumps(bom, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


# --- The build's tools

def programme(nom):
    """The command the build runs, found on PATH as the build finds it."""
    return shutil.which(nom) or echouer(f"commande introuvable : {nom}")


def architecture(machine, variable):
    """dpkg-architecture's DEB_<machine>_<variable>: the one debian/rules
    exports (architecture.mk), which dpkg-buildpackage -a sets for a cross
    build, or this system's own."""
    nom = f"DEB_{machine}_{variable}"
    return os.environ.get(nom) or commande("dpkg-architecture", f"-q{nom}").strip()


def de_l_hote(nom):
    """A tool for the architecture the package is built for, by its GNU
    name (aarch64-linux-gnu-ld), as debhelper names the compiler to CMake
    when it cross-builds: the native build's c++ and ld are the same files."""
    return f"{architecture('HOST', 'GNU_TYPE')}-{nom}"


def du_compilateur(option):
    """What the compiler for the package's architecture names
    (-print-prog-name, -print-file-name): the files of its own release,
    version and target."""
    compilateur = de_l_hote("g++")
    chemin = commande(compilateur, option).strip()
    if not os.path.isabs(chemin):
        echouer(f"{compilateur} {option} ne donne aucun fichier ({chemin})")
    return chemin


def programme_de_l_hote(nom):
    return programme(de_l_hote(nom))


def en_tete_de_l_hote(chemin):
    """A header of the package's architecture, in its multiarch folder."""
    return f"/usr/include/{architecture('HOST', 'MULTIARCH')}/{chemin}"


def bibliotheque_de_la_construction(nom):
    """A library that the build machine's own tools load (dpkg-deb's)."""
    return f"/usr/lib/{architecture('BUILD', 'MULTIARCH')}/{nom}"


def module(nom):
    """The file Python imports a module from."""
    trouve = importlib.util.find_spec(nom)
    if trouve is None or not os.path.isabs(trouve.origin or ""):
        echouer(f"module Python sans fichier : {nom}")
    return trouve.origin


def fichier_fixe(chemin):
    return chemin


# The build system's own Debian packages that make the packages' bytes or run
# the build that does, each found by a file the build uses rather than by
# its name, which each release spells its own way (g++-12 on Debian 12,
# g++-14-x86-64-linux-gnu on 13; libarchive13t64). A cross build's compiler,
# binutils, start-up code and headers are those of the package's
# architecture (g++-12-aarch64-linux-gnu, libc6-dev-arm64-cross,
# qt6-base-dev:arm64), its other tools the build machine's. Left out, what leaves no
# trace in the bytes: xz and bzip2 (they only unpack), Wine (it only runs the
# suites), node and npm (they only check the SBOM).
OUTILS = {
    "debian": [
        # The compiler proper; libstdc++'s headers and library; GCC's
        # start-up code; glibc's, and its headers.
        ("application", du_compilateur, "-print-prog-name=cc1plus"),
        ("library", du_compilateur, "-print-file-name=libstdc++.a"),
        ("library", du_compilateur, "-print-file-name=crtbegin.o"),
        ("library", du_compilateur, "-print-file-name=crt1.o"),
        # as, ld and strip.
        ("application", programme_de_l_hote, "ld"),
        # CMake, the build's make, and debhelper, which runs them.
        ("application", programme, "cmake"),
        ("application", programme, "make"),
        ("application", programme, "dh"),
        # moc, rcc and uic; Qt's headers; Qt's French texts, in the program.
        ("application", fichier_fixe, "/usr/lib/qt6/libexec/moc"),
        ("library", en_tete_de_l_hote, "qt6/QtCore/qglobal.h"),
        ("data", fichier_fixe, "/usr/share/qt6/translations/qtbase_fr.qm"),
        ("library", fichier_fixe, "/usr/include/postgresql/libpq-fe.h"),
        # The manual page and the changelog, compressed.
        ("application", programme, "gzip"),
        # Depends (dpkg-shlibdeps) and the build flags (dpkg-buildflags).
        ("application", programme, "dpkg-shlibdeps"),
        # The .deb and its members (dpkg-deb), and their compression. The
        # SBOM's JSON is the same from any Python 3.
        ("application", programme, "dpkg-deb"),
        ("library", bibliotheque_de_la_construction, "liblzma.so.5"),
    ],
    "windows": [
        # The C++ compiler (tarvel, Qt) and libstdc++'s headers; the C
        # compiler (OpenSSL, libpq, libintl), GCC's start-up code and libgcc.
        ("application", programme, f"{CIBLE}-g++-posix"),
        ("application", programme, f"{CIBLE}-gcc-posix"),
        # as, ld, windres and strip.
        ("application", programme, f"{CIBLE}-ld"),
        # MinGW-w64's start-up code and import libraries; its headers.
        ("library", fichier_fixe, f"/usr/{CIBLE}/lib/crt2.o"),
        ("library", fichier_fixe, "/usr/share/mingw-w64/include/windows.h"),
        ("application", programme, "cmake"),
        ("application", programme, "ninja"),
        ("application", programme, "make"),
        # OpenSSL's Configure, which writes its assembly.
        ("application", programme, "perl"),
        # The sources unpacked with Debian's patches applied; the patches
        # the build takes back.
        ("application", programme, "dpkg-source"),
        ("application", programme, "patch"),
        # libpq's catalogues.
        ("application", programme, "msgfmt"),
        # moc, rcc and uic, for tarvel and as Qt's host tools; the host Qt
        # that Qt's build finds them through (QT_HOST_PATH); Qt's French
        # texts, in the program.
        ("application", fichier_fixe, "/usr/lib/qt6/libexec/moc"),
        ("library", fichier_fixe, "/usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6Config.cmake"),
        ("data", fichier_fixe, "/usr/share/qt6/translations/qtbase_fr.qm"),
        # The interpreter that packs the zip, writes this SBOM and the
        # installer's summary; the zip's module, the summary's; the deflate
        # of the zip and of the installer's cabinet.
        ("application", fichier_fixe, sys.executable),
        ("library", module, "zipfile"),
        ("library", module, "olefile"),
        ("library", fichier_fixe, "/usr/lib/x86_64-linux-gnu/libz.so.1"),
        # The installer: wixl and wixl-heat, the MSI database, the cabinet.
        ("application", programme, "wixl"),
        ("library", fichier_fixe, "/usr/lib/x86_64-linux-gnu/libmsi-1.0.so.0"),
        ("library", fichier_fixe, "/usr/lib/x86_64-linux-gnu/libgcab-1.0.so.0"),
    ],
}


def paquet_du_fichier(fichier):
    """The installed Debian package that holds fichier: name, version and
    architecture. Its links followed: ld is binutils' x86_64-linux-gnu-ld.bfd,
    python3 the release's python3.X."""
    reel = os.path.realpath(fichier)
    # Debian 12's packages still install some files under /bin and /lib,
    # which its merged /usr makes the same as /usr/bin and /usr/lib.
    for candidat in dict.fromkeys([reel, re.sub(r"^/usr(?=/(s?bin|lib[^/]*)/)", "", reel)]):
        trouve = subprocess.run(["dpkg-query", "-S", candidat], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="C"))
        if trouve.returncode != 0:
            continue
        # "zlib1g:amd64: /usr/lib/...", diversions aside.
        paquets = [l.split(": /")[0] for l in trouve.stdout.splitlines() if not l.startswith("diversion ")]
        if len(paquets) != 1 or "," in paquets[0]:
            echouer(f"{fichier} : plusieurs paquets le contiennent ({' ; '.join(paquets)})")
        return commande("dpkg-query", "-W", "-f=${Package} ${Version} ${Architecture}", paquets[0]).split()
    lien = f" ({reel})" if reel != fichier else ""
    echouer(f"{fichier}{lien} n'est à aucun paquet Debian installé : l'outil qui le fournit ne peut être nommé")


def outils(paquet):
    """The tools that build paquet, by package: (type, name, version,
    architecture), one per package, sorted by name."""
    trouves = {}
    for type_, trouver, argument in OUTILS[paquet]:
        nom, version, architecture = paquet_du_fichier(trouver(argument))
        trouves.setdefault(nom, (type_, nom, version, architecture))
    return [trouves[nom] for nom in sorted(trouves)]


def composants_outils(paquet):
    # The system's own packages: their purls name the release this runs on.
    distribution = distribution_du_systeme()
    return [{"type": type_, "bom-ref": f"outil:{nom}", "name": nom, "version": version,
             "purl": purl_debian(nom, distribution, architecture, version)}
            for type_, nom, version, architecture in outils(paquet)]


def lister_outils(arguments):
    for _, nom, version, _ in outils(arguments.paquet_outils):
        print(f"{nom} {version}")


# --- Debian

def dependances_debian(substvars):
    """Depends as dh_gencontrol fills it from debian/control's
    "${misc:Depends}, ${shlibs:Depends}": the values that debhelper wrote in
    the package's substvars (dh_shlibdeps' from dpkg-shlibdeps on the
    staged program, raised to the Build-Depends that a library's symbols
    name)."""
    valeurs = {}
    for ligne in pathlib.Path(substvars).read_text().splitlines():
        nom, egal, valeur = ligne.partition("=")
        if egal:
            valeurs[nom.removesuffix("?")] = valeur.strip()
    champ = ", ".join(v for v in (valeurs.get("misc:Depends"), valeurs.get("shlibs:Depends")) if v)
    if not champ:
        echouer(f"{substvars} ne nomme aucune dépendance")
    dependances = []
    for element in champ.split(","):
        element = element.strip()
        if "|" in element:
            echouer(f"dépendance à alternatives non prévue : {element}")
        nom, _, contrainte = element.partition(" ")
        dependances.append((nom, contrainte.strip("()")))
    return champ, dependances


def debian(arguments):
    version = os.environ.get("TARVEL_VERSION") or echouer("TARVEL_VERSION manque")
    racine = tarvel(version)
    sortie = pathlib.Path(arguments.sortie).resolve()
    racine["components"] = [composant_fichier(c, e) for c, e in fichiers(arguments.dossier, sortie)]
    champ, dependances = dependances_debian(arguments.substvars)
    distribution = distribution_du_systeme()
    # The packages it depends on are of its own architecture.
    arch = architecture("HOST", "ARCH")
    racine["properties"].append({"name": "tarvel:debian:depends", "value": champ})
    composants = []
    for nom, contrainte in dependances:
        composant = {"type": "library", "bom-ref": f"debian:{nom}", "name": nom,
                     "purl": purl_debian(nom, distribution, arch), "scope": "required"}
        if contrainte:
            composant["properties"] = [{"name": "tarvel:debian:version-constraint", "value": contrainte}]
        composants.append(composant)
    liens = [{"ref": "tarvel", "dependsOn": [c["bom-ref"] for c in composants]}]
    liens += [{"ref": c["bom-ref"]} for c in composants]
    ecrire(document(racine, composants, liens, "debian"), sortie)


# --- Windows

def correctifs_debian(sources, nom, version, exclus):
    """How many of Debian's patches dpkg-source applied: the source package's
    series, less those the Windows build takes back (scripts/windows/options.sh)."""
    archive = pathlib.Path(sources) / f"{nom}_{version.split(':')[-1]}.debian.tar.xz"
    with tarfile.open(archive) as tar:
        noms = tar.getnames()
        serie = "debian/patches/debian.series" if "debian/patches/debian.series" in noms else "debian/patches/series"
        lignes = tar.extractfile(serie).read().decode().splitlines()
    correctifs = [l.split("#")[0].split()[0] for l in lignes if l.split("#")[0].strip()]
    inconnus = set(exclus) - set(correctifs)
    if inconnus:
        echouer(f"{nom} : correctifs exclus absents de la série : {' '.join(sorted(inconnus))}")
    return len(correctifs) - len(exclus)


def proprietaire(chemin, motifs):
    return [nom for nom, liste in motifs.items() if any(fnmatch.fnmatchcase(chemin, m) for m in liste)]


def source_verrouillee(nom, version):
    """The lock's paragraph of source package nom, which the cached build
    must have been made from at the locked version."""
    sys.path.insert(0, str(RACINE / "scripts"))
    import verrou
    for source in verrou.Verrou(verrou.VERROU).sources:
        if source["Source"] == nom:
            if source["Version"] != version:
                echouer(f"{nom} {version} est bâti, le verrou dit {source['Version']}")
            return source
    echouer(f"{nom} est bâti, que le verrou ne nomme pas")


def identifiant_qt(entree, champ):
    """A Qt record's PURL or CPE, Qt's placeholders replaced as Qt's own build
    replaces them (cmake/QtPublicSbomAttributionHelpers.cmake): $<VERSION> by
    the record's version, $<VERSION_DASHED> by it with dashes for dots."""
    valeurs = entree.get(champ) or []
    valeurs = [valeurs] if isinstance(valeurs, str) else valeurs
    if len(valeurs) > 1:
        echouer(f"Qt, {entree['Id']} : plusieurs {champ} ({' '.join(valeurs)}) pour un composant qui n'en a qu'un")
    if not valeurs:
        return None
    valeur, version = valeurs[0], entree.get("Version")
    if version:
        valeur = valeur.replace("$<VERSION>", version).replace("$<VERSION_DASHED>", version.replace(".", "-"))
    if "$<" in valeur:
        echouer(f"Qt, {entree['Id']} : {champ} {valeur} garde un paramètre que Qt ne remplace pas")
    return valeur


def composants_qt(liste):
    """The code from other projects in Qt's DLLs, one component each, from
    Qt's records as the notices keep them (scripts/windows/notices.sh): a
    purl and a CPE only where Qt gives one.

    Qt gives each record's licence as an SPDX expression (LicenseId), texts
    of its own as LicenseRef- identifiers, and every one of Qt 6.8's parses.
    One that did not is written as Qt gives it all the same: the check of the
    document (verifier.mjs parses every licence as an SPDX expression) then
    fails and names it, rather than a guess of ours standing for Qt's word."""
    composants = []
    for entree in json.loads(pathlib.Path(liste).read_text(encoding="utf-8")):
        composant = {"type": "library", "bom-ref": f"qt-attribution:{entree['Id']}", "name": entree["Name"]}
        if entree.get("Version"):
            composant["version"] = entree["Version"]
        if entree.get("Description"):
            composant["description"] = entree["Description"]
        composant["licenses"] = [{"expression": entree["LicenseId"]}]
        for champ, cle in (("PURL", "purl"), ("CPE", "cpe")):
            valeur = identifiant_qt(entree, champ)
            if valeur:
                composant[cle] = valeur
        composant["properties"] = [{"name": "tarvel:qt:attribution-id", "value": entree["Id"]}]
        composants.append(composant)
    return composants


def imports(chemin):
    sortie = commande(f"{CIBLE}-objdump", "-p", chemin)
    return [l.split("DLL Name:")[1].strip().lower() for l in sortie.splitlines() if "DLL Name:" in l]


def ajouter_correctifs_propres(composant, correctifs):
    """The build's own patches, applied after Debian's, in the component's
    pedigree: each one's text, its file's name, in the order they apply."""
    if not correctifs:
        return
    composant["pedigree"]["notes"] += f", then the build's own ({len(correctifs)})"
    composant["pedigree"]["patches"] = [
        {"type": "unofficial",
         "diff": {"text": {"contentType": "text/x-diff", "content": correctif.read_text(encoding="utf-8")}}}
        for correctif in correctifs]
    composant["properties"].append({"name": "tarvel:patches-own",
                                    "value": " ".join(correctif.name for correctif in correctifs)})


def windows(arguments):
    version = os.environ.get("TARVEL_VERSION") or echouer("TARVEL_VERSION manque")
    dossier = pathlib.Path(arguments.dossier)
    sortie = pathlib.Path(arguments.sortie).resolve()
    exclus = dict(e.split("=", 1) for e in arguments.exclus)
    propres = {}
    for propre in arguments.propre:
        nom, chemin = propre.split("=", 1)
        propres.setdefault(nom, []).append(pathlib.Path(chemin))

    racine = tarvel(version)
    composants = {}
    motifs = {"tarvel": FICHIERS_TARVEL}
    for prefixe in arguments.prefixe:
        nom, version_debian = (pathlib.Path(prefixe) / "source-debian").read_text().split()
        source = source_verrouillee(nom, version_debian)
        titre, licence, fichiers_paquet = bibliotheque(source["Partie"])
        nombre = correctifs_debian(arguments.sources, nom, version_debian, exclus.get(nom, "").split())
        purl = purl_debian(nom, f"debian-{source['Debian']}", "source", version_debian)
        composants[nom] = {
            "type": "library", "bom-ref": purl, "name": nom,
            "version": version_debian, "description": titre,
            "licenses": [{"expression": licence}], "purl": purl,
            "pedigree": {"notes": f"Built for Windows from Debian's source package {nom} {version_debian}, "
                                  f"Debian's patches applied ({nombre})"},
            "properties": [{"name": "tarvel:debian:patches-applied", "value": str(nombre)}],
        }
        ajouter_correctifs_propres(composants[nom], propres.pop(nom, []))
        if source["Partie"] == PARTIE_QT:
            composants[nom]["components"] = composants_qt(arguments.attributions_qt)
        motifs[nom] = fichiers_paquet
    if propres:
        echouer(f"correctifs propres à des sources qu'aucun préfixe ne nomme : {', '.join(sorted(propres))}")
    # The runtime is the build system's own: its packages are that release's.
    distribution_runtime = distribution_du_systeme()
    for dll in arguments.runtime:
        binaire = commande("dpkg", "-S", os.path.realpath(dll)).split(":")[0]
        nom, version_source, version_binaire = commande(
            "dpkg-query", "-W", "-f=${source:Package} ${source:Version} ${Version}", binaire).split()
        if nom not in RUNTIME:
            echouer(f"{dll} vient de {nom}, que la liste du runtime ne connaît pas")
        titre, licence, notices = RUNTIME[nom]
        purl = purl_debian(nom, distribution_runtime, "source", version_source)
        composant = composants.setdefault(nom, {
            "type": "library", "bom-ref": purl, "name": nom,
            "version": version_source, "description": titre,
            "licenses": [{"expression": licence}], "purl": purl,
            "pedigree": {"notes": f"Debian's own build: binary package {binaire} {version_binaire}"},
            "properties": [],
        })
        propriete = {"name": "tarvel:debian:binary-package", "value": f"{binaire} {version_binaire}"}
        if propriete not in composant["properties"]:
            composant["properties"].append(propriete)
        motifs.setdefault(nom, list(notices)).append(os.path.basename(dll))

    # Each file of the package goes to the one part it comes from.
    par_fichier = {}
    for chemin, empreinte in fichiers(dossier, sortie):
        proprietaires = proprietaire(chemin, motifs)
        if len(proprietaires) != 1:
            echouer(f"{chemin} : {'aucune origine connue' if not proprietaires else 'origines ' + ', '.join(proprietaires)}")
        cible = racine if proprietaires[0] == "tarvel" else composants[proprietaires[0]]
        cible.setdefault("components", []).append(composant_fichier(chemin, empreinte))
        par_fichier[chemin] = proprietaires[0]
    manquants = [nom for nom, c in composants.items()
                 if not any(e["type"] == "file" for e in c.get("components", []))]
    if manquants:
        echouer(f"aucun fichier du paquet ne vient de {', '.join(manquants)}")

    # Who loads whom, from the import tables of the package's programs.
    # Windows' loader matches DLL names whatever their case.
    par_dll = {chemin.rsplit("/", 1)[-1].lower(): nom for chemin, nom in par_fichier.items()
               if chemin.lower().endswith(".dll")}
    liens = {nom: set() for nom in ["tarvel", *composants]}
    for chemin, nom in par_fichier.items():
        if chemin.lower().endswith((".exe", ".dll")):
            for dll in imports(dossier / chemin):
                if dll in par_dll and par_dll[dll] != nom:
                    liens[nom].add(par_dll[dll])
    ref = {nom: ("tarvel" if nom == "tarvel" else composants[nom]["bom-ref"]) for nom in liens}
    dependances = [{"ref": ref[nom], "dependsOn": sorted(ref[autre] for autre in autres)}
                   for nom, autres in liens.items()]
    ecrire(document(racine, list(composants.values()), dependances, "windows"), sortie)


def main():
    analyse = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sous = analyse.add_subparsers(dest="paquet", required=True)
    deb = sous.add_parser("debian")
    deb.add_argument("substvars")
    deb.add_argument("dossier")
    deb.add_argument("sortie")
    win = sous.add_parser("windows")
    win.add_argument("dossier")
    win.add_argument("sortie")
    win.add_argument("--prefixe", action="append", default=[], required=True)
    win.add_argument("--runtime", action="append", default=[], required=True)
    win.add_argument("--sources", required=True)
    win.add_argument("--attributions-qt", required=True)
    win.add_argument("--exclus", action="append", default=[])
    win.add_argument("--propre", action="append", default=[])
    out = sous.add_parser("outils")
    out.add_argument("paquet_outils", choices=sorted(OUTILS))
    arguments = analyse.parse_args()
    {"debian": debian, "windows": windows, "outils": lister_outils}[arguments.paquet](arguments)


if __name__ == "__main__":
    main()
