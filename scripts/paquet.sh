#!/usr/bin/env bash
# Builds the Debian source package of HEAD's commit and, from it, the
# packages for the Debian release it runs on, with Debian's own tools
# (dpkg-buildpackage, debhelper: debian/), into build-paquet/:
# tarvel_1.0.0.0-1+deb12_amd64.deb and tarvel-dbgsym_…deb on Debian 12
# (+deb13 on Debian 13), the source package (.dsc, orig tarball, debian
# tarball), the .buildinfo and .changes, and SHA256SUMS, which lists the
# program's package. Every time stamp in them is SOURCE_DATE_EPOCH's (the
# last commit's unless set). Then proves them: lintian on the .changes
# (source and binaries), the package's files against the list it must hold,
# its version, changelog and SBOM against the release, the AppStream
# metadata, desktop entry and manual page it holds through their own
# validators; then autopkgtest installs the packages and starts the
# installed program on a virtual display (debian/tests/demarrage: its
# window must appear, and no error box); what the package put in place is
# checked, and the package removed again. Any error, and any lintian warning, fails.
# TARVEL_REVISION_DEBIAN, when set, is the package's Debian revision (1
# unless set: 1.0.0.0-2+deb12 for 2): a release's later package of the same
# sources, which a rebuild names the same way (scripts/publier.sh).
# TARVEL_ARCHITECTURE, when set to arm64, cross-builds the arm64 package on
# this amd64 system, in Debian's way (dpkg-buildpackage -a arm64 with the
# cross and nocheck profiles), in a system that has paquets_paquet_arm64
# (scripts/paquet-arm64.sh makes it), and the same checks, autopkgtest's
# under QEMU's emulation, which scripts/paquet-arm64.sh registers.
#   scripts/paquet.sh
#   scripts/paquet.sh --construire-seulement   the packages and SHA256SUMS
#                                                alone, unchecked (what
#                                                scripts/reproductible.sh
#                                                builds again)
set -euo pipefail
source "$(dirname "$0")/commun.sh"

# The release the package is for is the one it is built on: a Debian with a
# release number.
# shellcheck source=/dev/null # the machine's own release, not the tree's
systeme=$(. /etc/os-release 2>/dev/null; echo "${ID:-}:${VERSION_ID:-}:${VERSION_CODENAME:-}")
IFS=: read -r id_systeme numero_debian nom_debian <<<"$systeme"
if [[ $id_systeme != debian || ! $numero_debian =~ ^[0-9]+$ || ! $nom_debian =~ ^[a-z]+$ ]]; then
  echo "tarvel: le paquet Debian se construit sur la version de Debian qu'il vise ; ce système n'en est pas une" \
       "(/etc/os-release : ID=$id_systeme, VERSION_ID=$numero_debian, VERSION_CODENAME=$nom_debian)" >&2
  exit 1
fi
revision=${TARVEL_REVISION_DEBIAN:-1}
[[ $revision =~ ^[1-9][0-9]*$ ]] ||
  { echo "tarvel: la révision Debian est un entier positif, pas « $revision »" >&2; exit 1; }

# The package's architecture, and whether it is cross-built on this one.
native=$(dpkg --print-architecture)
architecture=${TARVEL_ARCHITECTURE:-$native}
croise=
if [[ $architecture != "$native" ]]; then
  [[ $native == amd64 && $architecture == arm64 ]] ||
    { echo "tarvel: seul le paquet arm64 se construit sur un autre système (amd64), pas $architecture sur $native" >&2; exit 1; }
  croise=1
fi

if [[ -n $croise ]]; then
  installer_paquets "${paquets_paquet_arm64[@]}"
else
  installer_paquets "${paquets_paquet_debian[@]}"
fi

if dpkg-query -W -f='${Status}' tarvel 2>/dev/null | grep -q 'install ok installed'; then
  echo "tarvel: un paquet tarvel est déjà installé ; retirez-le d'abord (dpkg -r tarvel)" >&2
  exit 1
fi

# The package's upstream version is the program's own (CMakeLists.txt's
# project()), and its committed changelog entry names it.
amont=$(sed -n 's/^project(tarvel VERSION \([0-9.]*\)$/\1/p' "$racine/CMakeLists.txt")
entree=$(dpkg-parsechangelog -l "$racine/debian/changelog" -SVersion)
[[ -n $amont && $entree == "$amont-1" ]] ||
  { echo "tarvel: debian/changelog commence par $entree, CMakeLists.txt dit tarvel ${amont:-?} (il faut $amont-1)" >&2; exit 1; }
version=$amont-$revision+deb$numero_debian

dossier=$racine/build-paquet
sources=$dossier/tarvel-$amont
deb=$dossier/tarvel_${version}_$architecture.deb
changes=$dossier/tarvel_${version}_$architecture.changes
fixer_epoque

# The sources are the commit's, as git archive gives them: the orig tarball
# is the same bytes for whoever makes it from that commit (every member
# dated by the commit, gzip without name or time), and the source package
# holds nothing that the commit lacks.
sources_du_commit() {
  [[ -z $(git_du_clone status --porcelain --untracked-files=no) ]] ||
    echo "tarvel: le paquet est celui du commit HEAD ; les changements non validés n'y sont pas" >&2
  rm -rf -- "$dossier"
  mkdir -p "$dossier"
  git_du_clone archive --format=tar --prefix="tarvel-$amont/" HEAD -- . ':(exclude)debian' |
    gzip -9n >"$dossier/tarvel_$amont.orig.tar.gz"
  tar -xzf "$dossier/tarvel_$amont.orig.tar.gz" -C "$dossier"
  git_du_clone archive --format=tar --prefix="tarvel-$amont/" HEAD debian | tar -xf - -C "$dossier"
}

# The release's changelog entry, above the committed one, as PostgreSQL's
# APT repository adds one per distribution: the version names the release
# (+deb12) as Debian's stable updates do, the distribution is its code name,
# the date SOURCE_DATE_EPOCH's, so that the same commit gives the same entry.
entree_de_la_release() {
  local changelog=$sources/debian/changelog anciennes mainteneur
  anciennes=$(cat "$changelog")
  mainteneur=$(dpkg-parsechangelog -l "$changelog" -SMaintainer)
  {
    printf 'tarvel (%s) %s; urgency=medium\n\n' "$version" "$nom_debian"
    printf '  * Paquet pour Debian %s (%s), construit sur cette version de Debian.\n\n' \
      "$numero_debian" "$nom_debian"
    printf ' -- %s  %s\n\n' "$mainteneur" "$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
    printf '%s\n' "$anciennes"
  } >"$changelog"
}

# What debian/control's Build-Depends name and this system lacks,
# installed (installer_dependances_de_construction, scripts/commun.sh). A
# cross build's are those of both architectures, which apt-get build-dep
# tells apart as debian/control marks them (:native), as root.
dependances_de_construction() {
  if [[ -n $croise ]]; then
    (cd "$sources" && dpkg-checkbuilddeps -a "$architecture" -P cross,nocheck) 2>/dev/null && return 0
    # shellcheck disable=SC2016 # expanded by the shell that en_root starts
    en_root env DEBIAN_FRONTEND=noninteractive sh -c 'apt-get update -qq &&
      apt-get build-dep -y -qq -a "$1" -P cross,nocheck "$2" </dev/null >/dev/null' sh "$architecture" "$sources"
    return
  fi
  installer_dependances_de_construction "$sources"
}

sources_du_commit
entree_de_la_release
dependances_de_construction
# Unsigned: what a release signs is its repository and SHA256SUMS
# (scripts/publier.sh). The .changes carries the orig tarball (-sa), which a
# revision other than 1 leaves out otherwise: each release's repository
# takes the whole source package. Under CI the suites run once, in their
# own stage (scripts/test.sh), never in the package's build: nocheck. A
# cross-built program cannot run here at all: nocheck, and the profiles
# that Debian's cross builds take.
options_construction=()
[[ -z $croise ]] || options_construction=(--host-arch "$architecture" "--build-profiles=cross,nocheck")
(
  cd "$sources"
  [[ -z ${CI:-}${croise} ]] || export DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
  TARVEL_WERROR=$(option_werror) dpkg-buildpackage --build=full -sa -us -uc -Jauto "${options_construction[@]}"
)
for fichier in "$deb" "$changes" "$dossier/tarvel-dbgsym_${version}_$architecture.deb"; do
  [[ -f $fichier ]] || { echo "tarvel: dpkg-buildpackage n'a pas produit $fichier" >&2; exit 1; }
done
# Beside the package, its digest: what a rebuild is compared with
# (scripts/reproductible.sh).
(cd "$dossier" && sha256sum "${deb##*/}" >SHA256SUMS)
echo "tarvel: paquet $deb"
dpkg-deb --field "$deb" Package Version Depends
[[ ${1:-} == --construire-seulement ]] && exit 0

# The SBOM's check runs on node, and on npm when the library it pins is not
# installed yet: Debian's, unless some node or npm is there. Debian's npm
# brings some hundreds of packages. A package built alone is not checked
# (scripts/reproductible.sh builds one as a user who could not install).
command -v node >/dev/null || installer_paquets "${paquets_verification_sbom[@]}"
bibliotheque_sbom_installee || command -v npm >/dev/null || installer_paquets "${paquets_installation_sbom[@]}"

essai=$(mktemp -d)
lecture=$(mktemp -d)
retirer() {
  en_root dpkg -r tarvel-dbgsym tarvel >/dev/null 2>&1 || true
  rm -rf "$essai" "$lecture"
}
a_la_sortie retirer
echec=0

# lintian on the .changes checks the source package, both binary packages
# and the .buildinfo. It unpacks what it checks: not as root when it can be
# helped, so it reads a copy that any user can reach. The package is built
# outside Debian's archive: there is no ITP bug for its first changelog
# entry to close.
verification=(lintian --fail-on 'error,warning' --display-info --suppress-tags initial-upload-closes-no-bugs)
if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
  chmod 755 "$lecture"
  find "$dossier" -maxdepth 1 -type f -name 'tarvel*' -exec install -m 644 -t "$lecture" {} +
  verification=(runuser -u nobody -- "${verification[@]}" "$lecture/${changes##*/}")
else
  verification+=("$changes")
fi
echo "tarvel: lintian"
# From the copy's folder: a clone in a private folder is no place that nobody
# may enter, and lintian stops where it cannot return to its working folder.
(cd "$lecture" && "${verification[@]}") ||
  { echo "tarvel: lintian signale une erreur ou un avertissement" >&2; echec=1; }

# The package holds what the list says, no more, no less: each path, its
# type, mode and owner (debian/tests/contenu, what the package has held
# since its first release, and the root folder that dh adds). A change to
# the package's files is made there on purpose. The lintian override ships
# only with a program in which lintian finds the sentence it answers
# (debian/rules).
echo "tarvel: contenu du paquet"
contenu=$essai/contenu
dpkg-deb -x "$deb" "$contenu"
attendu=$(cat "$racine/debian/tests/contenu")
if ! grep -qa 'this version of PCRE is not compiled with PCRE_UTF8 support' "$contenu/usr/bin/tarvel"; then
  attendu=$(grep -v ' \./usr/share/lintian/' <<<"$attendu")
fi
if ! diff -u --label attendu --label "${deb##*/}" <(printf '%s\n' "$attendu") \
       <(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }'); then
  echo "tarvel: le paquet ne contient pas ce que debian/tests/contenu dit" >&2
  echec=1
fi

metainfo=$contenu/usr/share/metainfo/org.example.tarvel.metainfo.xml
entree=$contenu/usr/share/applications/tarvel.desktop
page=$contenu/usr/share/man/man1/tarvel.1.gz

# The release the package is built for, told apart as Debian's stable
# updates are: by the version's suffix, and by the changelog entry's version
# and distribution.
echo "tarvel: version pour Debian $numero_debian ($nom_debian)"
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]] ||
  { echo "tarvel: la version $(dpkg-deb --field "$deb" Version) n'est pas $version" >&2; echec=1; }
ligne_changelog=$(zcat "$contenu/usr/share/doc/tarvel/changelog.Debian.gz" | sed -n 1p)
[[ $ligne_changelog == "tarvel ($version) $nom_debian; urgency="* ]] ||
  { echo "tarvel: le changelog commence par « $ligne_changelog », pas par la version $version pour $nom_debian" >&2; echec=1; }

# The SBOM lists each file of the package with its digest, and the packages
# it depends on as its Depends field names them, in this release.
echo "tarvel: SBOM"
verifier_sbom "$contenu/usr/share/doc/tarvel/tarvel.cdx.json" --dossier "$contenu" \
  --depends "$(dpkg-deb --field "$deb" Depends)" --distribution "debian-$numero_debian" \
  --architecture "$(dpkg-deb --field "$deb" Architecture)" || echec=1

# The architecture check refuses an SBOM that is not the package's: each
# forgery of the table, on a copy, must fail the verifier, which the
# genuine one has just passed.
sbom_falsifie() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PYTHON'
import json, sys
sbom, falsification, autre = sys.argv[1:]
bom = json.load(open(sbom))
premier = bom["components"][0]
chemin, _, qualificatifs = premier["purl"].partition("?")
reste = "&".join(q for q in qualificatifs.split("&") if not q.startswith("arch="))
premier["purl"] = {"autre": f"{chemin}?arch={autre}&{reste}", "sans": f"{chemin}?{reste}"}[falsification]
json.dump(bom, sys.stdout)
PYTHON
}
autre_architecture=amd64
[[ $architecture != amd64 ]] || autre_architecture=arm64
sbom=$contenu/usr/share/doc/tarvel/tarvel.cdx.json
falsifie=$essai/falsifie.cdx.json
while IFS='|' read -r cas falsification verifiee; do
  if [[ $falsification == aucune ]]; then
    cp -- "$sbom" "$falsifie"
  else
    sbom_falsifie "$sbom" "$falsification" "$autre_architecture" >"$falsifie"
  fi
  # Refused, and for its architecture, not for some other fault of the copy.
  if refus=$(verifier_sbom "$falsifie" --architecture "$verifiee" 2>&1) ||
     [[ $refus != *"le paquet est pour $verifiee"* ]]; then
    echo "tarvel: le vérificateur du SBOM ne refuse pas pour son architecture une falsification : $cas" >&2
    printf '%s\n' "$refus" >&2
    echec=1
  fi
done <<TABLE
une dépendance d'une autre architecture ($autre_architecture)|autre|$architecture
une dépendance sans architecture|sans|$architecture
le SBOM vrai, pour un paquet $autre_architecture|aucune|$autre_architecture
TABLE

# The tools that the SBOM says built the package are among those that dpkg
# recorded in the .buildinfo, at the same versions.
echo "tarvel: SBOM et .buildinfo"
outils_hors_buildinfo() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import json, sys
from debian import deb822
with open(sys.argv[2]) as f:
    installes = {r[0]["name"]: r[0]["version"][1]
                 for r in deb822.BuildInfo(f).relations["installed-build-depends"]}
outils = json.load(open(sys.argv[1]))["formulation"][0]["components"]
absents = [f"{o['name']} {o['version']}" for o in outils if installes.get(o["name"]) != o["version"]]
print("\n".join(absents))
sys.exit(1 if absents or not outils else 0)
PYTHON
}
absents=$(outils_hors_buildinfo "$contenu/usr/share/doc/tarvel/tarvel.cdx.json" \
            "$dossier/tarvel_${version}_$architecture.buildinfo") ||
  { echo "tarvel: outils du SBOM absents du .buildinfo à cette version : ${absents:-aucun outil}" >&2; echec=1; }
# Among them the compiler that debhelper gave CMake: the cross compiler for
# a cross build (g++-12-aarch64-linux-gnu), not the machine's own.
compilateur=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_TYPE 2>/dev/null)-g++
paquet_compilateur=$(dpkg-query -S "$(realpath -e "$(command -v "$compilateur")")" | cut -d: -f1)
grep -q "\"outil:$paquet_compilateur\"" "$contenu/usr/share/doc/tarvel/tarvel.cdx.json" ||
  { echo "tarvel: le SBOM ne nomme pas $paquet_compilateur, le paquet du compilateur $compilateur" >&2; echec=1; }

echo "tarvel: appstreamcli validate"
appstreamcli validate --no-net "$metainfo" || echec=1
# The tree's check also finds the desktop entry that the metadata launches.
appstreamcli validate-tree --no-net "$contenu" || echec=1

# desktop-file-validate fails only on errors; its warnings and hints count too.
echo "tarvel: desktop-file-validate"
remarques=$(desktop-file-validate "$entree" 2>&1) || echec=1
[[ -z $remarques ]] || { printf '%s\n' "$remarques" >&2; echec=1; }

# man's own check, the one lintian runs, then the page as a reader sees it.
echo "tarvel: man --warnings"
remarques=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || echec=1
[[ -z $remarques ]] || { printf '%s\n' "$remarques" >&2; echec=1; }
rendu=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null) || true
for section in NOM SYNOPSIS DESCRIPTION "FICHIER DE RÉGLAGES" "CODE DE RETOUR" ENVIRONNEMENT FICHIERS; do
  grep -qx "$section" <<<"$rendu" ||
    { echo "tarvel: la page de manuel n'a pas de section $section" >&2; echec=1; }
done

# The arm64 program runs here only under emulation: without it, no start
# check, and the package fails rather than pass unstarted.
if [[ -n $croise ]] && ! /lib/ld-linux-aarch64.so.1 --version >/dev/null 2>&1; then
  echo "tarvel: les programmes $architecture ne s'exécutent pas ici (aucune émulation enregistrée :" \
       "scripts/paquet-arm64.sh l'enregistre) ; autopkgtest ne peut démarrer le paquet" >&2
  exit 1
fi

# autopkgtest installs the packages of the .changes as apt would, with what
# the tests need, and runs debian/tests from the source package it holds:
# the installed program must open its window, and no error box.
autopkgtest_natif() {
  echo "tarvel: autopkgtest (debian/tests)"
  # Its own log aside; what a failing test wrote, and each test's verdict.
  local resultats=$essai/autopkgtest
  if ! en_root autopkgtest --output-dir "$resultats" "$changes" -- null >"$essai/autopkgtest.log" 2>&1; then
    tail -n 20 "$essai/autopkgtest.log" >&2
    cat "$resultats"/*-stdout "$resultats"/*-stderr >&2 2>/dev/null || true
    echo "tarvel: autopkgtest échoue" >&2
    echec=1
  fi
  cat "$resultats/summary" 2>/dev/null || true
}
# Debian 12's autopkgtest (5.28) tests no package of another architecture
# than its system's (13's has --test-architecture): apt installs the
# packages as autopkgtest would, the test's own dependencies being in the
# system already, and the test runs as autopkgtest runs it, from the
# sources' folder with a temporary folder of its own.
autopkgtest_croise() {
  echo "tarvel: debian/tests/demarrage sous émulation ($architecture)"
  local temporaire=$essai/autopkgtest-tmp
  mkdir "$temporaire"
  if ! en_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
         "$deb" "$dossier/tarvel-dbgsym_${version}_$architecture.deb" </dev/null >"$essai/installation.log" 2>&1; then
    tail -n 20 "$essai/installation.log" >&2
    echo "tarvel: apt n'installe pas le paquet $architecture" >&2
    echec=1
  elif ! (cd "$sources" && AUTOPKGTEST_TMP=$temporaire bash debian/tests/demarrage); then
    echo "tarvel: le paquet $architecture installé ne démarre pas sous émulation" >&2
    echec=1
  fi
}
if [[ -n $croise ]]; then autopkgtest_croise; else autopkgtest_natif; fi

for fichier in /usr/bin/tarvel /usr/share/applications/tarvel.desktop \
               /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tarvel.png \
               /usr/share/icons/hicolor/scalable/apps/tarvel.svg \
               /usr/share/metainfo/org.example.tarvel.metainfo.xml \
               /usr/share/man/man1/tarvel.1.gz \
               /usr/share/doc/tarvel/{copyright,changelog.Debian.gz,tarvel.cdx.json}; do
  [[ -e $fichier ]] || { echo "tarvel: le paquet n'a pas installé $fichier" >&2; echec=1; }
done
# The installed page is the one that man finds by the program's name.
[[ $(man -w tarvel 2>/dev/null) == /usr/share/man/man1/tarvel.1.gz ]] ||
  { echo "tarvel: man tarvel ne trouve pas la page installée" >&2; echec=1; }

[[ $echec -eq 0 ]] || { echo "tarvel: le paquet échoue à au moins une vérification (ci-dessus)" >&2; exit 1; }
echo "tarvel: le paquet passe lintian et les validateurs, s'installe, le programme démarre, le paquet se retire"
