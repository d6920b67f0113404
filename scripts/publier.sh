#!/usr/bin/env bash
# A release of tarvel, from one commit, into DOSSIER, the folder that is
# served as it is (docs/publication.md):
#
#   dists/CODE/, pool/        the APT repository, one suite per Debian
#                             release the package is made for, made with
#                             reprepro, its InRelease and Release.gpg signed:
#                             the packages tarvel and tarvel-dbgsym for amd64
#                             and arm64 and the source package they were
#                             built from (deb-src)
#   tarvel.pgp                the public key, as apt reads it from Signed-By
#   sources/CODE/tarvel.sources  the DEB822 source of each suite, naming it
#   VERSION-N/                the release's files: debian/ (each release's
#                             .deb for each architecture, its SBOM, its
#                             -dbgsym package, .buildinfo and .changes, and
#                             the release's source package),
#                             windows/ (from
#                             scripts/windows/publier.sh), SHA256SUMS and
#                             its signature SHA256SUMS.asc, the provenance
#                             tarvel-VERSION-N.intoto.jsonl and its .asc
#
# and, in a folder of its own outside DOSSIER, never served (0700), the
# release's private state: reprepro's conf/ and db/, the other releases'
# clones and builds, the logs and, with --cles-jetables, the throwaway key.
# It is DOSSIER.prive beside DOSSIER unless --prive names another, and is
# refused inside DOSSIER, or DOSSIER inside it, links resolved: a folder
# served as it is would serve them all.
#
#   scripts/publier.sh [--cles-jetables] [--revision N] [--prive DIR] DOSSIER
#
# The OpenPGP key comes from the environment: TARVEL_CLE_OPENPGP names a
# file outside the clone holding its secret part; TARVEL_URL_PUBLICATION is
# where DOSSIER will be served, which tarvel.sources and the winget manifest
# name. --cles-jetables: a throwaway key instead, made on the first run into
# DOSSIER and kept in the private folder for the later ones, its public part also
# in DOSSIER/cles-jetables/ (with the Windows certificates); the address
# then defaults to one that resolves nowhere. N, the Debian revision
# (1.0.0.0-N+deb12), 1 unless given, must be higher than the repository's:
# run again into the same DOSSIER with a higher one, the release adds the new
# packages to the same repository, which then serves them.
#
# The machine's own release is built in build-paquet/, as scripts/paquet.sh
# does; each other release in a cached Debian system of that release
# (scripts/systemes.sh), from a clone of the commit kept in the private
# folder; the arm64 packages of every release in build-arm64/, cross-built by
# scripts/paquet-arm64.sh, as CI's arm64 stage builds them. Root, for those
# systems.
#
# Before anything is built: the lock's own check (a source that a newer
# version of its release supersedes, a security release above all, is no
# source to ship), then every key, the OpenPGP one and, when the commit has
# the Windows half, the Authenticode one (scripts/windows/signature.sh); at
# the end, no file under DOSSIER may hold a secret key.
set -euo pipefail
source "$(dirname "$0")/systemes.sh"
source "$racine/scripts/publication/cle.sh"
source "$racine/scripts/windows/signature.sh"

usage() { echo "usage: $0 [--cles-jetables] [--revision N] [--prive DIR] DOSSIER" >&2; exit 2; }
jetables='' revision=1 prive_donne=''
while [[ $# -gt 1 ]]; do
  case $1 in
    --cles-jetables) jetables=1; shift ;;
    --revision) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; revision=$2; shift 2 ;;
    --prive) [[ -n ${2:-} ]] || usage; prive_donne=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ $# -eq 1 && $1 != -* ]] || usage
if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env="CI,SOURCE_DATE_EPOCH,TARVEL_VERROU,TARVEL_CLE_OPENPGP,TARVEL_URL_PUBLICATION,$(IFS=,; echo "${variables_authenticode[*]}")" -- \
    "$0" ${jetables:+--cles-jetables} --revision "$revision" ${prive_donne:+--prive "$prive_donne"} "$1"
fi
dossier=$(realpath -m -- "$1")
prive=$(realpath -m -- "${prive_donne:-$dossier.prive}")
debut=$(date +%s)

# dedans CHEMIN DOSSIER: CHEMIN is DOSSIER or lies under it (both resolved).
dedans() { [[ $1 == "$2" || $1/ == "${2%/}"/* ]]; }
if dedans "$prive" "$dossier" || dedans "$dossier" "$prive"; then
  echo "publier: le dossier privé $prive et le dossier servi $dossier ne peuvent être l'un dans l'autre" >&2
  exit 1
fi
# An earlier layout kept the private state in DOSSIER/prive/, which would
# be served.
if [[ -e $dossier/prive ]]; then
  echo "publier: $dossier/prive serait servi ; déplacez-le hors de $dossier et donnez-le par --prive" >&2
  exit 1
fi

verrou verifier ||
  { echo "publier: le verrou ne passe pas sa vérification (ci-dessus) ; rien n'est construit" >&2; exit 1; }
# The releases the package is made for, and each one's code name, its
# suite's, read once: a lock that cannot say is a stop.
releases=()
liste_du_verrou releases releases paquet
declare -A codes=()
for version in "${releases[@]}"; do
  if ! code=$(suite_de "$version") || [[ ! $code =~ ^[a-z]+$ ]]; then
    echo "publier: le verrou ne donne pas le nom de code de Debian $version" >&2
    exit 1
  fi
  codes[$version]=$code
done
commit=$(git_du_clone rev-parse HEAD)

# The keys next: a key that will not do is said before anything is built or
# written.
if [[ -n $jetables ]]; then
  cle=$prive/cle-jetable.asc
  : "${TARVEL_URL_PUBLICATION:=https://tarvel.invalid/publication}"
else
  cle=${TARVEL_CLE_OPENPGP:-}
  [[ -n $cle ]] || { echo "publier: TARVEL_CLE_OPENPGP manque (ou --cles-jetables pour un essai)" >&2; exit 1; }
  [[ -n ${TARVEL_URL_PUBLICATION:-} ]] ||
    { echo "publier: TARVEL_URL_PUBLICATION manque, l'adresse où DOSSIER sera servi" >&2; exit 1; }
fi
cle_hors_du_clone "$cle"
# The Windows half of a throwaway run makes its own throwaway certificate.
windows=
git_du_clone cat-file -e "$commit:scripts/windows/publier.sh" 2>/dev/null && windows=1
if [[ -n $windows && -z $jetables ]]; then
  verifier_cle_authenticode || exit 1
fi
url=${TARVEL_URL_PUBLICATION%/}
installer_paquets "${paquets_publication[@]}"

# What is built must be the commit, nothing else.
if [[ -n $(git_du_clone status --porcelain --untracked-files=no) ]]; then
  echo "publier: l'arbre a des modifications non enregistrées ; une publication se fait d'un commit" >&2
  exit 1
fi

mkdir -p "$dossier"
(umask 077 && mkdir -p "$prive") && chmod 700 "$prive"
if [[ -n $jetables && ! -f $cle ]]; then
  creer_cle_jetable "$cle"
  echo "publier: clé jetable créée ($cle)"
fi
importer_cle "$cle"
echo "publier: clé $empreinte_cle"

fixer_epoque
# shellcheck source=/dev/null # the machine's own release, not the tree's
machine=$(. /etc/os-release && echo "${VERSION_ID:-}")
upstream=$(sed -n 's/^project(tarvel VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")
[[ -n $upstream ]] || { echo "publier: CMakeLists.txt ne dit pas la version de tarvel" >&2; exit 1; }
nom_publication=$upstream-$revision
publication=$dossier/$nom_publication

# reprepro's state: its configuration, written anew from the lock at each
# run, and its database.
depot=$prive/reprepro
reprepro_() { reprepro --silent --basedir "$depot" --outdir "$dossier" "$@"; }

# Each release's packages are made for the machine's architecture, built
# natively, and for arm64, cross-built.
architecture_native=$(dpkg --print-architecture)
architectures=("$architecture_native" arm64)

# version_servie CODE ARCHITECTURE: the version of the package tarvel that
# the suite serves for that architecture, if any (its source package, of the
# same name, has the same).
version_servie() {
  [[ -d $depot/db ]] || return 0
  reprepro_ -T deb -A "$2" --list-format '${version}\n' list "$1" tarvel
}

# A revision no higher than the one served would be no update: apt would
# keep the installed package, and the pool would hold two files under one
# name.
for version in "${releases[@]}"; do
  attendue=$upstream-$revision+deb$version
  for architecture in "${architectures[@]}"; do
    servie=$(version_servie "${codes[$version]}" "$architecture")
    if [[ -n $servie ]] && ! dpkg --compare-versions "$attendue" gt "$servie"; then
      echo "publier: ${codes[$version]} sert déjà tarvel $servie pour $architecture ; la révision $revision ($attendue) n'est pas plus haute" >&2
      exit 1
    fi
  done
done

# paquet_de VERSION ARCHITECTURE: the packages of that release at this
# revision, for that architecture, and sets deb to the program's, changes to
# the .changes that names them with their source package. The machine's
# architecture is built here: on the machine's own release, in
# build-paquet/; on another, in a cached system of it, from a clone of the
# commit kept for the next revision. arm64's were built before, by
# construire_arm64.
#
# git_construction DOSSIER ARGUMENT...: git in such a clone, root's own,
# which git under sudo takes for the caller's (SUDO_UID) and refuses unless
# told; it fetches from this clone as cloner_le_clone clones it, through an
# upload-pack told that this one is safe too.
git_construction() {
  local construction=$1
  shift
  TARVEL_DEPOT_SUR=$racine/.git \
    git -c safe.directory="$construction" -c safe.directory="$construction/.git" -C "$construction" "$@"
}
declare -A lieux=()
paquet_de() {
  local version=$1 architecture=$2 construction
  if [[ $architecture != "$architecture_native" ]]; then
    construction=$(construction_arm64 "$version") || return 1
    lieux[$version/$architecture]="système Debian $version en cache, construction croisée"
  elif [[ $version == "$machine" ]]; then
    construction=$racine
    TARVEL_REVISION_DEBIAN=$revision bash "$racine/scripts/paquet.sh" --construire-seulement >"$prive/paquet-$version.log" 2>&1 ||
      { tail -n 40 "$prive/paquet-$version.log" >&2; return 1; }
    lieux[$version/$architecture]=machine
  else
    construction=$prive/debian-$version/tarvel
    if [[ -d $construction/.git ]]; then
      # shellcheck disable=SC2016 # expanded by the shell that git starts
      git_construction "$construction" fetch -q \
        --upload-pack='git -c safe.directory="$TARVEL_DEPOT_SUR" upload-pack' "$racine" HEAD
    else
      cloner_le_clone "$construction" -q --no-hardlinks
    fi
    git_construction "$construction" checkout -q --detach "$commit"
    systeme_en_cache "$version" "${paquets_paquet_debian[@]}"
    # The clone is seen at one path, so that its build folder serves again
    # wherever DOSSIER lies.
    dans_systeme "$systeme" --lier "$construction" /usr/src/tarvel \
      --env TARVEL_REVISION_DEBIAN="$revision" --env SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
      bash /usr/src/tarvel/scripts/paquet.sh --construire-seulement >"$prive/paquet-$version.log" 2>&1 ||
      { tail -n 40 "$prive/paquet-$version.log" >&2; return 1; }
    lieux[$version/$architecture]="système Debian $version en cache"
  fi
  deb=$construction/build-paquet/$(cut -d' ' -f3 "$construction/build-paquet/SHA256SUMS")
  [[ $(dpkg-deb --field "$deb" Version) == "$upstream-$revision+deb$version" &&
     $(dpkg-deb --field "$deb" Architecture) == "$architecture" ]] ||
    { echo "publier: $deb n'est pas tarvel $upstream-$revision+deb$version pour $architecture" >&2; return 1; }
  changes=${deb%.deb}.changes
  [[ -f $changes ]] || { echo "publier: $changes manque à côté de $deb" >&2; return 1; }
}

# construire_arm64: every release's arm64 packages at this revision, by
# scripts/paquet-arm64.sh, each in a cached system of that release, from a
# clone of HEAD in build-arm64/debian-N/tarvel.
construire_arm64() {
  echo "publier: paquets arm64 de Debian ${releases[*]}, révision $revision"
  TARVEL_REVISION_DEBIAN=$revision bash "$racine/scripts/paquet-arm64.sh" --construire-seulement "${releases[@]}" \
    >"$prive/paquet-arm64.log" 2>&1 ||
    { tail -n 40 "$prive/paquet-arm64.log" >&2; return 1; }
}

# construction_arm64 VERSION: the clone in which construire_arm64 built that
# release's arm64 packages; it was cloned from HEAD, which must still be
# the commit that this release names.
construction_arm64() {
  local construction=$racine/build-arm64/debian-$1/tarvel
  [[ $(git_construction "$construction" rev-parse HEAD 2>/dev/null) == "$commit" ]] ||
    { echo "publier: le paquet arm64 de Debian $1 n'est pas construit du commit $commit" >&2; return 1; }
  echo "$construction"
}

# fichiers_du_changes CHANGES: the files that the .changes names (its
# Files field: the source package, the binary packages, the .buildinfo),
# one a line, as dpkg-genchanges writes them beside it.
fichiers_du_changes() {
  sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ [^ ]\+ [^ ]\+ \([^ ]\+\)$/\1/p' "$1"
}

# The release's files are gathered in a folder of their own, which replaces
# an earlier try at the same revision only once complete.
partiel=$dossier/.$nom_publication.partiel
retirer_partiel() { rm -rf -- "$partiel"; }
a_la_sortie retirer_partiel
rm -rf -- "$partiel"
(umask 022 && mkdir -p "$partiel/debian")
# Each part of the release, VERSION/ARCHITECTURE.
parties=()
for architecture in "${architectures[@]}"; do parties+=("${releases[@]/%//$architecture}"); done
declare -A debs=() changes_de=()
construire_arm64
for partie in "${parties[@]}"; do
  version=${partie%/*} architecture=${partie#*/}
  echo "publier: paquet $architecture de Debian $version, révision $revision"
  paquet_de "$version" "$architecture"
  # What a rebuild starts from and what it is compared with: the source
  # package, the .buildinfo (the packages it was built with) and the
  # .changes that names them all with their digests, beside the packages.
  fichiers=()
  mapfile -t fichiers < <(fichiers_du_changes "$changes")
  [[ " ${fichiers[*]} " == *" ${deb##*/} "* && " ${fichiers[*]} " == *.dsc\ * ]] ||
    { echo "publier: $changes ne nomme pas ${deb##*/} et son paquet source" >&2; exit 1; }
  # The orig tarball is every release's, and a release's source package
  # both its architectures': one name, one content.
  for fichier in "${fichiers[@]}"; do
    [[ ! -e $partiel/debian/$fichier ]] || cmp -s -- "$partiel/debian/$fichier" "${changes%/*}/$fichier" ||
      { echo "publier: $fichier de Debian $version ($architecture) n'a pas les octets du même fichier d'un autre paquet de la publication" >&2; exit 1; }
  done
  (cd "${changes%/*}" && cp -- "${fichiers[@]}" "${changes##*/}" "$partiel/debian/")
  debs[$partie]=${deb##*/}
  changes_de[$partie]=${changes##*/}
  # Its SBOM beside it, the one it carries.
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tarvel/tarvel.cdx.json \
    >"$partiel/debian/$(basename "$deb" .deb).cdx.json"
done

# The Windows half, from the other scripts' own command, when the commit has
# it: the signed zip and installer, their SBOM, the detached Authenticode
# signatures and the winget manifests, which name the installer where it
# will be served. Throwaway certificates go beside the throwaway OpenPGP key.
if [[ -n $windows ]]; then
  echo "publier: Windows"
  options_windows=()
  [[ -n $jetables ]] && options_windows=(--cles-jetables "$dossier/cles-jetables")
  TARVEL_URL_PUBLICATION=$url/$nom_publication/windows \
    bash "$racine/scripts/windows/publier.sh" "${options_windows[@]}" "$partiel/windows"
else
  echo "publier: ce commit n'a pas scripts/windows/publier.sh ; la publication n'a pas de fichiers Windows" >&2
fi

# Nothing is signed that lacks a part: each release's package for each
# architecture, and the Windows half's zip and installer when the commit has
# it.
for partie in "${parties[@]}"; do
  [[ ${debs[$partie]:-} == *.deb && -f $partiel/debian/${debs[$partie]} ]] ||
    { echo "publier: la publication n'a pas le paquet $partie (Debian/architecture) ; rien n'est signé" >&2; exit 1; }
done
[[ -z $windows ]] || { compgen -G "$partiel/windows/tarvel-*-win64.zip" && compgen -G "$partiel/windows/tarvel-*-win64.msi"; } >/dev/null ||
  { echo "publier: la publication n'a pas ses fichiers Windows ; rien n'est signé" >&2; exit 1; }

# Every file of the release, listed with its digest and signed; then the
# provenance, which names them and SHA256SUMS, signed the same way.
sommes=$(cd "$partiel" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum)
printf '%s\n' "$sommes" >"$partiel/SHA256SUMS"
signer "$partiel/SHA256SUMS"
provenance=$partiel/tarvel-$nom_publication.intoto.jsonl
systemes_provenance=()
for partie in "${parties[@]}"; do systemes_provenance+=(--systeme "$partie=${lieux[$partie]}"); done
/usr/bin/python3 "$racine/scripts/publication/provenance.py" ecrire "$partiel" "$provenance" \
  --revision "$revision" --debut "$debut" --epoque "$SOURCE_DATE_EPOCH" \
  --cles "$([[ -n $jetables ]] && echo jetables || echo environnement)" "${systemes_provenance[@]}"
signer "$provenance"
rm -rf -- "$publication"
mv -- "$partiel" "$publication"

# The repository, its suites as the lock names the releases; each run adds
# its packages to the same database, and reprepro exports and signs the
# suites that changed. A suite serves one version, the newest: the older
# files leave the pool, and stay in their release's folder. Each suite takes
# its release's .changes whole, one for each architecture: tarvel,
# tarvel-dbgsym and the source package, the same in both (reprepro leaves
# the .buildinfo out). The suites' source packages
# share one orig tarball, tarvel_VERSION.orig.tar.gz, which the pool holds
# once: reprepro takes it again only with the same bytes, which git archive
# and gzip -n give on every release (scripts/paquet.sh).
mkdir -p "$depot/conf"
for version in "${releases[@]}"; do
  printf '%s\n' "Origin: tarvel" "Label: tarvel" "Codename: ${codes[$version]}" \
    "Architectures: ${architectures[*]} source" "Components: main" "Description: tarvel pour Debian $version" \
    "SignWith: $empreinte_cle" ""
done >"$depot/conf/distributions"
for partie in "${parties[@]}"; do
  (umask 022 && reprepro_ include "${codes[${partie%/*}]}" "$publication/debian/${changes_de[$partie]}")
done

# For users: the key, and the source of each suite naming it where the
# README tells them to put it.
exporter_cle_publique "$dossier/tarvel.pgp"
for version in "${releases[@]}"; do
  code=${codes[$version]}
  (umask 022 && mkdir -p "$dossier/sources/$code" &&
    printf '%s\n' "Types: deb deb-src" "URIs: $url/" "Suites: $code" "Components: main" \
      "Signed-By: /etc/apt/keyrings/tarvel.pgp" >"$dossier/sources/$code/tarvel.sources")
done
if [[ -n $jetables ]]; then
  (umask 022 && mkdir -p "$dossier/cles-jetables" && cp -- "$dossier/tarvel.pgp" "$dossier/cles-jetables/openpgp.pgp")
fi
aucun_secret_servi "$dossier"
echo "publier: tarvel $nom_publication dans $dossier (commit $commit, clé $empreinte_cle)"
