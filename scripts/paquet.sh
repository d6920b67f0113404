#!/usr/bin/env bash
# Builds the Debian package for the Debian release it runs on into
# build-paquet/ (tarvel_1.0.0.0-1+deb12_amd64.deb on Debian 12, +deb13 on
# Debian 13, with SHA256SUMS beside it), every time stamp in it
# SOURCE_DATE_EPOCH's (the last commit's unless set), then proves it:
# lintian on the package, its version, changelog and SBOM against the
# release, the AppStream metadata, desktop entry and manual page it holds
# through their own validators, then installs it, checks what it puts in
# place, starts the installed program on a virtual display (its window must
# appear, and no error box) and removes the package again. Any error, and
# any lintian warning, fails.
# TARVEL_REVISION_DEBIAN, when set, is the package's Debian revision (1
# unless set: 1.0.0.0-2+deb12 for 2): a release's later package of the same
# sources, which a rebuild names the same way (scripts/publier.sh).
#   scripts/paquet.sh
#   scripts/paquet.sh --construire-seulement   the package and SHA256SUMS
#                                                alone, unchecked (what
#                                                scripts/reproductible.sh
#                                                builds again)
set -euo pipefail
source "$(dirname "$0")/commun.sh"
source "$racine/scripts/demarrage.sh"

# The release the package is for is the one it is built on (CMake reads it
# too, for the version and the changelog): a Debian with a release number.
systeme=$(. /etc/os-release 2>/dev/null; echo "${ID:-}:${VERSION_ID:-}:${VERSION_CODENAME:-}")
IFS=: read -r id_systeme numero_debian nom_debian <<<"$systeme"
if [[ $id_systeme != debian || ! $numero_debian =~ ^[0-9]+$ || ! $nom_debian =~ ^[a-z]+$ ]]; then
  echo "tarvel: le paquet Debian se construit sur la version de Debian qu'il vise ; ce système n'en est pas une" \
       "(/etc/os-release : ID=$id_systeme, VERSION_ID=$numero_debian, VERSION_CODENAME=$nom_debian)" >&2
  exit 1
fi

installer_paquets "${paquets_paquet_debian[@]}"

if dpkg-query -W -f='${Status}' tarvel 2>/dev/null | grep -q 'install ok installed'; then
  echo "tarvel: un paquet tarvel est déjà installé ; retirez-le d'abord (dpkg -r tarvel)" >&2
  exit 1
fi

dossier=$racine/build-paquet
fixer_epoque
epoque_du_dossier "$dossier"
# Debian's own build flags, hardening included, as for a package of the
# archive. CMake reads no CPPFLAGS, so they go with the compiler's flags. The
# prefix maps that keep the build's folders out of the program are the
# build's own (CMakeLists.txt): dpkg-buildflags leaves its map out of a path
# with a blank or an accent, and gives none here.
drapeaux() {
  DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" dpkg-buildflags --get "$1"
}
construire "$dossier" -DTARVEL_WERROR="$(option_werror)" -DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF \
  -DTARVEL_REVISION_DEBIAN="${TARVEL_REVISION_DEBIAN:-1}" \
  "-DCMAKE_CXX_FLAGS=$(drapeaux CPPFLAGS) $(drapeaux CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(drapeaux LDFLAGS)"

cd "$dossier"
rm -f tarvel_*.deb
# CPack dates the package's members and files by SOURCE_DATE_EPOCH, and gives
# the .deb's ar members the modes of the files it wrote: Debian's are 0644,
# whatever the builder's umask.
(umask 022 && cpack -G DEB >/dev/null)
paquets=(tarvel_*.deb)
deb=$dossier/${paquets[0]}
[[ -f $deb ]] || { echo "tarvel: cpack n'a produit aucun .deb" >&2; exit 1; }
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
command -v node >/dev/null || installer_paquets nodejs
bibliotheque_sbom_installee || command -v npm >/dev/null || installer_paquets npm

essai=$(mktemp -d)
lecture=$(mktemp -d)
retirer() {
  en_root dpkg -r tarvel >/dev/null || true
  rm -rf "$essai" "$lecture"
}
trap retirer EXIT
echec=0

# lintian unpacks what it checks: not as root when it can be helped, so it
# reads a copy that any user can reach. The package is built outside Debian's
# archive: there is no ITP bug for its first changelog entry to close.
verification=(lintian --fail-on error,warning --display-info --suppress-tags initial-upload-closes-no-bugs)
if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
  chmod 755 "$lecture"
  install -m 644 "$deb" "$lecture/"
  verification=(runuser -u nobody -- "${verification[@]}" "$lecture/${deb##*/}")
else
  verification+=("$deb")
fi
echo "tarvel: lintian"
# From the copy's folder: a clone in a private folder is no place that nobody
# may enter, and lintian stops where it cannot return to its working folder.
(cd "$lecture" && "${verification[@]}") ||
  { echo "tarvel: lintian signale une erreur ou un avertissement" >&2; echec=1; }

# The validators read the files as the package holds them, whatever this
# machine's dpkg would leave out when installing.
contenu=$essai/contenu
dpkg-deb -x "$deb" "$contenu"
metainfo=$contenu/usr/share/metainfo/org.example.tarvel.metainfo.xml
entree=$contenu/usr/share/applications/tarvel.desktop
page=$contenu/usr/share/man/man1/tarvel.1.gz

# The release the package is built for, told apart as Debian's stable
# updates are: by the version's suffix, and by the changelog entry's version
# and distribution.
echo "tarvel: version pour Debian $numero_debian ($nom_debian)"
version=$(dpkg-deb --field "$deb" Version)
[[ $version == *+deb$numero_debian ]] ||
  { echo "tarvel: la version $version ne nomme pas Debian $numero_debian (+deb$numero_debian)" >&2; echec=1; }
ligne_changelog=$(zcat "$contenu/usr/share/doc/tarvel/changelog.Debian.gz" | sed -n 1p)
[[ $ligne_changelog == "tarvel ($version) $nom_debian; urgency="* ]] ||
  { echo "tarvel: le changelog commence par « $ligne_changelog », pas par la version $version pour $nom_debian" >&2; echec=1; }

# The SBOM lists each file of the package with its digest, and the packages
# it depends on as its Depends field names them, in this release.
echo "tarvel: SBOM"
verifier_sbom "$contenu/usr/share/doc/tarvel/tarvel.cdx.json" --dossier "$contenu" \
  --depends "$(dpkg-deb --field "$deb" Depends)" --distribution "debian-$numero_debian" || echec=1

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

en_root dpkg -i "$deb" >/dev/null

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

# The installed program's window, and no error box (scripts/demarrage.sh).
echo "tarvel: démarrage de /usr/bin/tarvel"
(cd "$essai" && XDG_RUNTIME_DIR=$essai bash "$racine/scripts/jetables/xvfb-suite.sh" \
   bash -c "$(declare -f verifier_demarrage); verifier_demarrage") || echec=1

[[ $echec -eq 0 ]] || { echo "tarvel: le paquet échoue à au moins une vérification (ci-dessus)" >&2; exit 1; }
echo "tarvel: le paquet passe lintian et les validateurs, s'installe, le programme démarre, le paquet se retire"
