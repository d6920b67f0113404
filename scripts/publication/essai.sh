#!/usr/bin/env bash
# A release checked as users and their platforms check it, with throwaway
# keys, after the keys it accepts (scripts/publication/essai-cles.sh).
# scripts/publier.sh makes a first release (revision 1), then a second
# (revision 2) into the same folder, served over HTTP on loopback by a server
# without privileges. In a fresh system of each Debian release the package
# is made for, amd64 and arm64 (an arm64 one under Debian 13's QEMU,
# scripts/emulation-arm64.sh, registered for the run): the key and
# tarvel.sources fetched from it and put where the README says, the key
# compared with the fingerprint that publier.sh printed; apt update with no
# warning (and on an apt that audits, no audit remark about this source); apt
# install tarvel, the system's architecture installed, the program started
# (its window, and no error box: scripts/demarrage.sh); apt-get source tarvel
# fetches the source package from the suite, the release's own .dsc; after
# the second release, apt upgrade takes it, and, on amd64, the README's
# rebuild (apt-get build-dep, apt-get source, dpkg-buildpackage) gives the
# bytes that the release's signed SHA256SUMS lists. arm64's packages are
# cross-built, their SBOM naming the cross tools: a native build on arm64 is
# not the build that made them, and their rebuild is the cross one of
# scripts/paquet-arm64.sh. No file of the served folder holds a secret, and
# its private state lies beside it, not in it. Each release's SHA256SUMS,
# provenance and each suite's Release.gpg verified by the verifier that this
# release's apt uses (gpgv on Debian 12, Sequoia's sqv on Debian 13), with
# the key as installed, and sha256sum -c; the provenance's content against
# the files and the lock. The machine's own package of the first release
# must be the very bytes built before in build-paquet/, which CI's rebuild
# gate (scripts/reproductible.sh) built again and compared, and each arm64
# package those of build-arm64/ (scripts/paquet-arm64.sh, which CI runs
# before); the second's goes through the gate here; each package and source
# package file in the pool is the one its release's SHA256SUMS lists. Then
# every verifier meets a forgery, each on a copy of the release folder, in
# the amd64 systems (the verifiers are the same programs on arm64), and must
# refuse it (the table of forgeries below).
# Root, for the systems.
#   scripts/publication/essai.sh [--systemes-faits DOSSIER]
#   scripts/publication/essai.sh --faire-les-systemes DOSSIER
# The fresh systems are made while the first release is built, or ahead,
# by --faire-les-systemes into DOSSIER, which --systemes-faits then takes:
# an arm64 one takes some three minutes under emulation, which CI spends
# in the background, beside stages that mostly wait.
set -euo pipefail
source "$(dirname "$0")/../systemes.sh"
source "$racine/scripts/emulation-arm64.sh"
source "$racine/scripts/publication/cle.sh"
source "$racine/scripts/demarrage.sh"
if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=CI -- "$0" "$@"
fi

usage() { echo "usage: $0 [--systemes-faits DOSSIER | --faire-les-systemes DOSSIER]" >&2; exit 2; }
mode=${1:-} systemes_ailleurs=${2:-}
case $mode in
  --systemes-faits|--faire-les-systemes) [[ $# -eq 2 ]] || usage ;;
  '') ;;
  *) usage ;;
esac

releases=()
liste_du_verrou releases releases paquet
# The systems, VERSION-ARCHITECTURE each: the machine's architecture, whose
# systems meet the forgeries and rebuild the release, then arm64's.
native=$(dpkg --print-architecture)
cibles_natives=("${releases[@]/%/-$native}")
cibles=("${cibles_natives[@]}" "${releases[@]/%/-arm64}")

# faire_les_systemes DOSSIER: each target's fresh system made into
# DOSSIER/debian-CIBLE, side by side, with an X server to start the program
# on, as a desktop would; an arm64 one of arm64 alone, as an arm64
# machine's. debian-CIBLE.pret tells a whole one.
declare -A faits=()
faire_les_systemes() {
  local cible
  for cible in "${cibles[@]}"; do
    (faire_systeme --architecture "${cible#*-}" "${cible%-*}" "$1/debian-$cible" "${paquets_essai_publication[@]}" &&
       touch "$1/debian-$cible.pret") >"$1/systeme-$cible.log" 2>&1 &
    faits[$cible]=$!
  done
}
attendre_les_systemes() {
  local cible
  for cible in "${!faits[@]}"; do
    wait "${faits[$cible]}" || { cat "$1/systeme-$cible.log" >&2; exit 1; }
    unset "faits[$cible]"
  done
}

if [[ $mode == --faire-les-systemes ]]; then
  mkdir -p -- "$systemes_ailleurs"
  emuler_arm64 "$systemes_ailleurs/qemu"
  faire_les_systemes "$systemes_ailleurs"
  attendre_les_systemes "$systemes_ailleurs"
  echo "essai-publication: systèmes neufs faits dans $systemes_ailleurs : ${cibles[*]}"
  exit 0
fi

# The keys first: which ones the release command takes, in seconds.
bash "$racine/scripts/publication/essai-cles.sh"

# The package that CI's rebuild gate compared just before: the first
# release must hold these very bytes.
reference=$racine/build-paquet/SHA256SUMS
[[ -f $reference ]] ||
  { echo "essai-publication: $reference manque : lancez d'abord scripts/paquet.sh, dont la publication doit redonner les octets" >&2; exit 1; }
reference=$(cat "$reference")

# A plain path, open to the server's user (nobody) down to the release.
essai=$(mktemp -d /var/tmp/tarvel-publication.XXXXXX)
chmod 755 "$essai"
dossier=$essai/publication
mkdir -m 755 "$dossier"
commit=$(git_du_clone rev-parse HEAD)
# And each release's arm64 package, which CI's arm64 stage checked and built
# again just before (scripts/paquet-arm64.sh).
declare -A references_arm64=()
for version in "${releases[@]}"; do
  fichier=$racine/build-arm64/debian-$version/tarvel/build-paquet/SHA256SUMS
  [[ -f $fichier ]] ||
    { echo "essai-publication: $fichier manque : lancez d'abord scripts/paquet-arm64.sh, dont la publication doit redonner les octets" >&2; exit 1; }
  references_arm64[$version]=$(cat "$fichier")
done
declare -A systemes=()
retirer_essai() {
  arreter_processus "$essai/http.pid"
  gpgconf --homedir "$autre_cle" --kill all 2>/dev/null || true
  local cible
  for cible in "${!systemes[@]}"; do
    tuer_processus_du_systeme "${systemes[$cible]}"
  done
  rm -rf --one-file-system -- "$essai"
}
a_la_sortie retirer_essai
# debian CIBLE: the system's name, as the lines say it.
debian() { echo "Debian ${1%-*} ${1#*-}"; }

lancer_serveur() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$dossier" "$1" >"$essai/http.log" 2>&1 &
  echo $! >"$essai/http.pid"
}
port=$(demarrer_sur_un_port_libre "le serveur HTTP de la publication" "$essai/http" lancer_serveur)
url=http://127.0.0.1:$port
echo "essai-publication: $dossier servi sur $url"

# The arm64 systems' programs, their maintainer scripts first, run under
# emulation, registered before they are made and removed when the script
# ends.
emuler_arm64 "$essai/qemu"
for cible in "${cibles[@]}"; do systemes[$cible]=$essai/debian-$cible; done
if [[ $mode == --systemes-faits ]]; then
  for cible in "${cibles[@]}"; do
    [[ -e $systemes_ailleurs/debian-$cible.pret ]] ||
      { echo "essai-publication: $systemes_ailleurs/debian-$cible n'a pas été fait en entier (--faire-les-systemes)" >&2; exit 1; }
    mv -- "$systemes_ailleurs/debian-$cible" "${systemes[$cible]}"
  done
else
  faire_les_systemes "$essai"
fi

echec=0
echouer() { echo "essai-publication: $*" >&2; echec=1; }

# publier REVISION: that release, by the command as a maintainer runs it;
# sets empreinte_publiee to the key's fingerprint that it printed, the one
# users are told, the same at every revision.
empreinte_publiee=
publier() {
  local journal=$essai/publier-$1.log empreinte
  echo "essai-publication: scripts/publier.sh --cles-jetables --revision $1"
  TARVEL_URL_PUBLICATION=$url bash "$racine/scripts/publier.sh" --cles-jetables --revision "$1" "$dossier" |
    tee "$journal"
  empreinte=$(sed -n 's/^publier: clé \([0-9A-F]\{40\}\)$/\1/p' "$journal")
  [[ $empreinte =~ ^[0-9A-F]{40}$ ]] || { echo "essai-publication: publier.sh n'a pas dit l'empreinte de sa clé" >&2; exit 1; }
  [[ -z $empreinte_publiee || $empreinte == "$empreinte_publiee" ]] ||
    { echo "essai-publication: la révision $1 est signée par $empreinte, non par $empreinte_publiee" >&2; exit 1; }
  empreinte_publiee=$empreinte
}

# Nothing secret is served, and the private state, the throwaway key
# included, is beside the served folder, where the command keeps it.
verifier_rien_de_secret() {
  aucun_secret_servi "$dossier" || echouer "le dossier servi tient un secret"
  [[ -f $dossier.prive/cle-jetable.asc ]] ||
    echouer "la clé jetable n'est pas dans le dossier privé $dossier.prive"
}

# cle_de_la_publication FICHIER: FICHIER holds the release's key and no
# other, the primary key whose fingerprint publier.sh printed.
foyer_vide=$essai/foyer-vide
cle_de_la_publication() {
  local empreintes
  [[ -d $foyer_vide ]] || mkdir -m 700 "$foyer_vide"
  empreintes=$(gpg --homedir "$foyer_vide" --batch --with-colons --show-keys "$1" 2>/dev/null |
                 awk -F: '$1 == "pub" { primaire = 1; next } $1 == "fpr" && primaire { print $10; primaire = 0 }') &&
    [[ $empreintes == "$empreinte_publiee" ]]
}

# Each package and each file of the source package of a release is the one
# its suite's pool serves, while the suite serves it: the orig tarball, which
# every suite shares, the same bytes in each release's folder.
verifier_octets() {
  local nom
  for nom in "$1"/debian/*.deb "$1"/debian/*.dsc "$1"/debian/*.tar.*; do
    cmp -s "$nom" "$dossier/pool/main/t/tarvel/${nom##*/}" ||
      echouer "le dépôt ne sert pas ${nom#"$dossier"/} tel que SHA256SUMS le nomme"
  done
}

# comme_reconstruit NOM LIGNE: a package of release NOM is the one that the
# rebuild gate built again and compared, named by LIGNE of the SHA256SUMS
# beside it (build-paquet/ for the machine's, build-arm64/ for arm64's).
comme_reconstruit() {
  local empreinte paquet
  read -r empreinte paquet <<<"$2"
  [[ $(sha256sum <"$dossier/$1/debian/$paquet" | cut -d' ' -f1) == "$empreinte" ]] ||
    echouer "$1/debian/$paquet n'est pas le paquet que la reconstruction a comparé ($empreinte)"
}

# dans CIBLE COMMANDE...: in that fresh system, the release folder seen at
# /srv/publication.
dans() {
  local cible=$1
  shift
  dans_systeme "${systemes[$cible]}" --lier "$dossier" /srv/publication "$@"
}

# The commands of the README, the key and the source fetched from the
# server, the key installed once it is the one whose fingerprint the release
# printed; apt-helper, apt's own downloader, stands for wget, which a minimal
# system lacks.
installer_la_source() {
  dans "$1" bash -euc '
    url=$1
    . /etc/os-release
    /usr/lib/apt/apt-helper -qq download-file "$url/tarvel.pgp" /tmp/tarvel.pgp >/dev/null
    /usr/lib/apt/apt-helper -qq download-file "$url/sources/$VERSION_CODENAME/tarvel.sources" /tmp/tarvel.sources >/dev/null' _ "$url"
  cle_de_la_publication "${systemes[$1]}/tmp/tarvel.pgp" ||
    { echouer "$(debian "$1") : la clé servie n'est pas $empreinte_publiee, celle que la publication a dite"; return 1; }
  echo "essai-publication: $(debian "$1") : la clé servie est $empreinte_publiee"
  dans "$1" bash -euc '
    install -d -m 0755 /etc/apt/keyrings
    install -m 0644 /tmp/tarvel.pgp /etc/apt/keyrings/tarvel.pgp
    install -m 0644 /tmp/tarvel.sources /etc/apt/sources.list.d/tarvel.sources'
}

# mettre_a_jour_les_index CIBLE: apt update, any warning, error or notice
# a failure; where apt audits (--audit), a remark that names this source too.
mettre_a_jour_les_index() {
  local sortie
  sortie=$(dans "$1" apt-get update --audit 2>&1) || true
  if [[ $sortie == *"--audit is not understood"* ]]; then
    sortie=$(dans "$1" apt-get update 2>&1) || true
  fi
  if grep -qE '^(W|E|N): ' <<<"$sortie" || grep -E '^A: ' <<<"$sortie" | grep -qF "$url"; then
    echouer "$(debian "$1") : apt update ne passe pas sans remarque :"
    printf '%s\n' "$sortie" >&2
    return 1
  fi
  echo "essai-publication: $(debian "$1") : apt update sans avertissement"
}

# demarrer CIBLE ATTENDUE: the installed package's version and architecture,
# the system's (an arm64 system took the arm64 package, its Depends met by
# the release's arm64 packages on the mirror), and the installed program on
# an X display, as on a desktop, checked as scripts/paquet.sh checks it: its
# window appears, and no error box.
demarrer() {
  local version
  version=$(dans "$1" dpkg-query -W -f='${Version} ${Architecture}' tarvel)
  [[ $version == "$2 ${1#*-}" ]] || { echouer "$(debian "$1") : tarvel $version installé, $2 ${1#*-} attendu"; return 1; }
  # shellcheck disable=SC2016 # expanded in the system
  # The display is the tree's throwaway one, which the system sees at a path
  # of its own: the installed program is the release's, the display's
  # helper alone comes from the clone.
  if ! dans "$1" --lier "$racine" /run/tarvel-arbre \
         bash -c 'cd /tmp && export XDG_RUNTIME_DIR=$(mktemp -d) && exec bash /run/tarvel-arbre/scripts/jetables/xvfb-suite.sh bash -c "$1"' \
         _ "$(declare -f verifier_demarrage); verifier_demarrage" >"$essai/tarvel-$1.log" 2>&1; then
    echouer "$(debian "$1") : tarvel $version ne démarre pas"
    cat "$essai/tarvel-$1.log" >&2
    return 1
  fi
  echo "essai-publication: $(debian "$1") : tarvel $version installé, sa fenêtre apparaît, sans boîte d'erreur"
}

# source_servie CIBLE NOM: apt-get source, in that system, fetches the
# source package from the suite, each file checked by apt against the
# signed index, as it checks a binary package; the .dsc it fetched is the
# one of release NOM.
source_servie() {
  # shellcheck disable=SC2016 # expanded in the system
  if ! dans "$1" bash -euc 'cd "$(mktemp -d)" && chown _apt . && apt-get source --download-only -qq tarvel >/dev/null 2>&1 &&
         cmp "tarvel_$1.dsc" "/srv/publication/$2/debian/tarvel_$1.dsc"' _ "$2+deb${1%-*}" "$2"; then
    echouer "$(debian "$1") : apt-get source tarvel ne donne pas tarvel_$2+deb${1%-*}.dsc de la publication $2"
    return 1
  fi
  echo "essai-publication: $(debian "$1") : apt-get source tarvel donne le paquet source de $2"
}

# reconstruire CIBLE NOM: the README's rebuild of a release, in that
# system (the machine's architecture): the build dependencies and the
# source package from the suite, dpkg-buildpackage, then the release's
# SHA256SUMS fetched from the server, its signature checked as apt's
# verifier checks it, and the packages built compared with the digests it
# lists. The time stamps come from the source
# package's changelog (the release's entry, SOURCE_DATE_EPOCH's date). It is
# built in a folder whose path holds a blank and an accent, which reprotest's
# builds cannot have (scripts/reproductible.sh): the path may show nowhere.
# The same bytes are owed only by the same build dependencies: when a
# package that both the release's .buildinfo and the rebuild's name is at
# another version in each (a release built on a machine whose packages lag
# behind the registry's), the comparison is not made, and the versions that
# differ are said (code 3). A package named by one alone (an alternative
# that one system had installed) is no reason: if it changed the bytes, the
# comparison fails.
reconstruites=()
reconstruire() {
  local code=0
  # shellcheck disable=SC2016 # expanded in the system
  dans "$1" bash -euc "$verificateur_apt"'
      url=$1 nom=$2
      export DEBIAN_FRONTEND=noninteractive
      apt-get build-dep -y -qq tarvel >/dev/null
      cd "$(mktemp -d "/tmp/un dossier é.XXXXXX")" && chown _apt .
      apt-get source -qq tarvel >/dev/null
      (cd tarvel-*/ && dpkg-buildpackage -b -us -uc >../construction.log 2>&1) || { tail -n 30 construction.log; exit 1; }
      for fichier in SHA256SUMS SHA256SUMS.asc; do
        /usr/lib/apt/apt-helper -qq download-file "$url/$nom/$fichier" "$fichier" >/dev/null
      done
      verifier SHA256SUMS SHA256SUMS.asc || { echo "$outil refuse SHA256SUMS"; exit 1; }
      # Each package of Installed-Build-Depends, "NAME VERSION", sorted by name.
      dependances() {
        sed -n "/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p" "$1" | LC_ALL=C sort
      }
      buildinfo=(tarvel_*_"$(dpkg --print-architecture)".buildinfo)
      /usr/lib/apt/apt-helper -qq download-file "$url/$nom/debian/${buildinfo[0]}" publiee.buildinfo >/dev/null
      ecarts=$(LC_ALL=C join <(dependances publiee.buildinfo) <(dependances "${buildinfo[0]}") | awk "\$2 != \$3")
      if [[ -n $ecarts ]]; then
        echo "${buildinfo[0]} : des dépendances de construction à une autre version que la publication (paquet, publiée, installée) :"
        echo "$ecarts"
        exit 3
      fi
      sed -n "s|  debian/\(.*\.deb\)$|  \1|p" SHA256SUMS | sha256sum -c --ignore-missing' _ "$url" "$2" \
    >"$essai/reconstruction-$1.log" 2>&1 || code=$?
  case $code in
    0) sed "s/^/essai-publication: $(debian "$1") : reconstruction de $2 : /" "$essai/reconstruction-$1.log"
       reconstruites+=("$1") ;;
    3) echo "essai-publication: $(debian "$1") : reconstruction de $2 non comparée :"
       sed "s/^/essai-publication:   /" "$essai/reconstruction-$1.log" ;;
    *) echouer "$(debian "$1") : la reconstruction de $2 ne donne pas les octets de son SHA256SUMS :"
       cat "$essai/reconstruction-$1.log" >&2
       return 1 ;;
  esac
}

# verifier_signatures CIBLE: every release folder and the release's suite,
# as that system's apt verifier reads them, with the key as installed.
# The verifier that the system's apt uses, with the key as installed:
# verifier FICHIER SIGNATURE, and its name, outil.
# shellcheck disable=SC2016 # run in the system
verificateur_apt='
    cle=/etc/apt/keyrings/tarvel.pgp
    if command -v sqv >/dev/null; then
      verifier() { sqv --keyring="$cle" --signature-file="$2" "$1" >/dev/null; }
      outil=sqv
    else
      verifier() { gpgv --quiet --keyring "$cle" "$2" "$1" 2>/dev/null; }
      outil=gpgv
    fi'
verifier_signatures() {
  local sortie
  sortie=$(dans "$1" bash -euc "$verificateur_apt"'
    . /etc/os-release
    suite=/srv/publication/dists/$VERSION_CODENAME
    verifier "$suite/Release" "$suite/Release.gpg" || { echo "Release.gpg de $VERSION_CODENAME refusé par $outil"; exit 1; }
    echo "Release.gpg de $VERSION_CODENAME vérifié par $outil"
    for publication in /srv/publication/[0-9]*/; do
      cd "$publication"
      for fichier in SHA256SUMS tarvel-*.intoto.jsonl; do
        verifier "$fichier" "$fichier.asc" || { echo "$outil refuse la signature de ${publication#/srv/publication/}$fichier"; exit 1; }
      done
      sha256sum --quiet -c SHA256SUMS || { echo "sha256sum -c échoue dans ${publication#/srv/publication/}"; exit 1; }
      echo "${publication#/srv/publication/} : SHA256SUMS et la provenance vérifiés par $outil, sha256sum -c"
    done' 2>&1) || { echouer "$(debian "$1") : $sortie"; return 1; }
  sed "s/^/essai-publication: $(debian "$1") : /" <<<"$sortie"
}

# verifier_publication NOM: the release's bytes and provenance, here.
verifier_publication() {
  local publication=$dossier/$1
  verifier_octets "$publication"
  /usr/bin/python3 "$racine/scripts/publication/provenance.py" verifier \
    "$publication/tarvel-$1.intoto.jsonl" "$publication" --commit "$commit" ||
    echouer "la provenance de $1 ne dit pas ce qui a été publié"
}

# release_de REVISION: the name of that revision's release, VERSION-N, its
# folder's.
release_de() {
  local dossiers=("$dossier"/*-"$1"/)
  [[ ${#dossiers[@]} -eq 1 && -d ${dossiers[0]} ]] || { echo "essai-publication: pas de publication de révision $1" >&2; exit 1; }
  basename "${dossiers[0]}"
}

# publier_et_installer REVISION COMMANDE_APT...: the release of that
# revision, checked, then taken by apt in each system with COMMANDE_APT,
# after the signatures are checked there.
publier_et_installer() {
  local revision=$1 nom cible
  shift
  publier "$revision"
  nom=$(release_de "$revision")
  verifier_publication "$nom"
  verifier_rien_de_secret
  attendre_les_systemes "$essai"
  for cible in "${cibles[@]}"; do
    [[ $revision -gt 1 ]] || installer_la_source "$cible" || continue
    verifier_signatures "$cible" || continue
    mettre_a_jour_les_index "$cible" &&
      dans "$cible" env DEBIAN_FRONTEND=noninteractive "$@" >"$essai/apt-$cible.log" 2>&1 ||
      { echouer "$(debian "$cible") : $* échoue"; cat "$essai/apt-$cible.log" >&2; continue; }
    demarrer "$cible" "$nom+deb${cible%-*}" || true
    source_servie "$cible" "$nom" || true
  done
  ((echec == 0))
}

# A revision no higher than the one a suite serves, for any architecture,
# is refused before anything is built; the second release, taken above,
# shows a higher one admitted.
revisions_servies=(
  "la révision servie|2"
  "une révision plus basse|1"
)
refuser_les_revisions_servies() {
  local ligne titre revision journal=$essai/refus.log
  for ligne in "${revisions_servies[@]}"; do
    IFS='|' read -r titre revision <<<"$ligne"
    if TARVEL_URL_PUBLICATION=$url bash "$racine/scripts/publier.sh" --cles-jetables --revision "$revision" "$dossier" \
         >"$journal" 2>&1; then
      echouer "publier.sh admet $titre ($revision)"
    elif grep -q "n'est pas plus haute" "$journal"; then
      echo "essai-publication: publier.sh refuse $titre : $(grep -m1 "n'est pas plus haute" "$journal")"
    else
      echouer "publier.sh refuse $titre ($revision) pour une autre raison :"
      cat "$journal" >&2
    fi
  done
}

# The forgeries. Each is made on a copy of the release folder, which the
# system sees at /srv/copie, never on the release; the copy's release
# folder is $copie/$nom. Another key, made once, signs and is served where
# the release's should be.
autre_cle=$essai/autre-cle
faire_autre_cle() {
  mkdir -m 700 "$autre_cle"
  GNUPGHOME=$autre_cle gpg --batch --quiet --passphrase '' \
    --quick-gen-key "tarvel, clé d'un autre <autre@example.org>" ed25519 sign 1d 2>/dev/null
  GNUPGHOME=$autre_cle gpg --batch --export --export-options export-minimal >"$essai/autre.pgp"
}
rien() { :; }
# An added file, listed with its right digest: only the signature stands
# between it and a user.
changer_sommes() {
  echo "un fichier de plus" >"$copie/$nom/debian/ajout.txt"
  (cd "$copie/$nom" && sha256sum debian/ajout.txt >>SHA256SUMS)
}
signer_autrement() {
  GNUPGHOME=$autre_cle gpg --batch --yes --quiet --armor --detach-sign \
    --output "$copie/$nom/SHA256SUMS.asc" "$copie/$nom/SHA256SUMS"
}
changer_paquet() {
  local paquets=("$copie/$nom"/debian/*.deb)
  printf '\0' >>"${paquets[0]}"
}
# The suite's Release, as InRelease carries it, changed below its signature;
# the detached Release.gpg gone, so that apt has InRelease alone to go by.
changer_inrelease() {
  local suite
  for suite in "$copie"/dists/*/; do
    sed -i 's/^Label: tarvel$/Label: tarvel modifié/' "$suite/InRelease"
    grep -q '^Label: tarvel modifié$' "$suite/InRelease" || { echo "essai-publication: InRelease sans Label" >&2; return 1; }
    rm -f -- "$suite/Release" "$suite/Release.gpg"
  done
}
changer_cle() { cp -- "$essai/autre.pgp" "$copie/tarvel.pgp"; }
# Each release's arm64 package in the pool changed, the suites' signed
# Packages indices left as they are.
changer_paquet_arm64() {
  local paquet
  for paquet in "$copie"/pool/main/t/tarvel/tarvel_*_arm64.deb; do
    [[ -f $paquet ]] || { echo "essai-publication: le dépôt n'a pas de paquet arm64" >&2; return 1; }
    printf '\0' >>"$paquet"
  done
}
# A .dsc in the pool changed, the suite's signed Sources index left as it is.
changer_source() {
  local dsc
  for dsc in "$copie"/pool/main/t/tarvel/*.dsc; do
    [[ -f $dsc ]] || { echo "essai-publication: le dépôt n'a pas de .dsc" >&2; return 1; }
    echo " " >>"$dsc"
  done
}

# The verifiers, each as a user or apt runs it in the system CIBLE.
# shellcheck disable=SC2016 # run in the system
par_signature() {
  dans_copie "$1" bash -euc "$verificateur_apt"'
    verifier "/srv/copie/$1/SHA256SUMS" "/srv/copie/$1/SHA256SUMS.asc"' _ "$nom"
}
# shellcheck disable=SC2016 # run in the system
par_sommes() { dans_copie "$1" bash -euc 'cd "/srv/copie/$1" && sha256sum --quiet -c SHA256SUMS' _ "$nom"; }
# apt update of the copy's suite alone, into lists and caches of its own,
# that leave the system's as they were, its arm64 index too; a warning or
# an error is a refusal. Then, as asked, the source package or the arm64
# package fetched, each file checked against the signed index, where apt's
# downloader (_apt) writes.
# shellcheck disable=SC2016 # run in the system
par_apt() {
  dans_copie "$1" bash -euc '
    . /etc/os-release
    # Open to apt'"'"'s downloader, _apt, as /var/lib/apt/lists is.
    etat=$(mktemp -d) && chmod 755 "$etat"
    mkdir -p "$etat/listes/partial" "$etat/cache/archives/partial" "$etat/parties"
    for type in deb deb-src; do
      echo "$type [signed-by=/etc/apt/keyrings/tarvel.pgp] file:/srv/copie $VERSION_CODENAME main"
    done >"$etat/copie.list"
    copie=(-o Dir::Etc::SourceList="$etat/copie.list" -o Dir::Etc::SourceParts="$etat/parties"
           -o Dir::State::Lists="$etat/listes" -o Dir::Cache="$etat/cache" -o APT::Architectures::=arm64)
    sortie=$(apt-get update "${copie[@]}" 2>&1) || { echo "$sortie"; exit 1; }
    if grep -E "^(W|E): " <<<"$sortie"; then exit 1; fi
    mkdir "$etat/pris" && chown _apt "$etat/pris" && cd "$etat/pris"
    case $1 in
      source) apt-get source --download-only -qq "${copie[@]}" tarvel 2>&1 ;;
      arm64) apt-get download -qq "${copie[@]}" tarvel:arm64 2>&1 ;;
    esac' _ "${2:-}"
}
# The source package as apt-get source fetches it from the copy's suite.
par_apt_source() { par_apt "$1" source; }
# The arm64 package as apt fetches it from the copy's suite.
par_apt_arm64() { par_apt "$1" arm64; }
par_cle() {
  cle_de_la_publication "$copie/tarvel.pgp" || { echo "tarvel.pgp n'est pas la clé $empreinte_publiee" >&2; return 1; }
}
dans_copie() {
  local cible=$1
  shift
  dans_systeme "${systemes[$cible]}" --lier "$copie" /srv/copie "$@"
}

# Name, how it is forged, the verifier that meets it, what it must say. A
# copy left as it is must pass each verifier: a refusal is the forgery's,
# not the copy's.
falsifications=(
  "copie intacte, sa signature|rien|par_signature|admise"
  "copie intacte, ses sommes|rien|par_sommes|admise"
  "copie intacte, son dépôt|rien|par_apt|admise"
  "copie intacte, sa clé|rien|par_cle|admise"
  "copie intacte, son paquet source|rien|par_apt_source|admise"
  "copie intacte, son paquet arm64|rien|par_apt_arm64|admise"
  "SHA256SUMS changé après sa signature|changer_sommes|par_signature|refusée"
  "SHA256SUMS signé par une autre clé|signer_autrement|par_signature|refusée"
  "paquet changé après sha256sum|changer_paquet|par_sommes|refusée"
  "InRelease changé après sa signature|changer_inrelease|par_apt|refusée"
  "clé servie qui n'est pas celle de la publication|changer_cle|par_cle|refusée"
  ".dsc changé dans le dépôt après l'index signé|changer_source|par_apt_source|refusée"
  "paquet arm64 changé dans le dépôt après l'index signé|changer_paquet_arm64|par_apt_arm64|refusée"
)

# motif JOURNAL: what the verifier said, to show why: apt's first error or
# warning, another's first two lines (sqv heads its reason with a line of
# its own).
motif() {
  [[ -s $1 ]] || return 0
  echo " : $(grep -m1 -E '^(E|W): ' "$1" || grep -m2 . "$1" | tr -s ' \n' ' ')"
}

# falsifier CIBLE: each forgery of the table, met in that system, on a
# fresh copy of the folder.
falsifier() {
  local cible=$1 ligne titre falsification verificateur attendu obtenu
  for ligne in "${falsifications[@]}"; do
    IFS='|' read -r titre falsification verificateur attendu <<<"$ligne"
    copie=$essai/copie
    rm -rf -- "$copie" && cp -a -- "$dossier" "$copie"
    "$falsification" || { echouer "$(debian "$cible") : $titre : la copie ne se falsifie pas"; continue; }
    obtenu=refusée
    "$verificateur" "$cible" >"$essai/falsification.log" 2>&1 && obtenu=admise
    if [[ $obtenu == "$attendu" ]]; then
      echo "essai-publication: $(debian "$cible") : $titre : $obtenu ($verificateur$(motif "$essai/falsification.log"))"
    else
      echouer "$(debian "$cible") : $titre : $obtenu par $verificateur, elle devait être $attendu"
      cat "$essai/falsification.log" >&2
    fi
  done
  rm -rf -- "$copie"
}

publier_et_installer 1 apt-get install -y -qq tarvel
comme_reconstruit "$(release_de 1)" "$reference"
for version in "${releases[@]}"; do comme_reconstruit "$(release_de 1)" "${references_arm64[$version]}"; done
nom=$(release_de 1)
faire_autre_cle
for cible in "${cibles_natives[@]}"; do falsifier "$cible"; done
((echec == 0)) || exit 1
publier_et_installer 2 apt-get upgrade -y -qq
refuser_les_revisions_servies
# The second release's package, a re-packaging of the first's build,
# through the rebuild gate too: built again from a second clone at that
# revision and compared.
bash "$racine/scripts/reproductible.sh" --debian-seulement
comme_reconstruit "$(release_de 2)" "$(cat "$racine/build-paquet/SHA256SUMS")"
# And as a user rebuilds it, in each release's fresh system.
for cible in "${cibles_natives[@]}"; do reconstruire "$cible" "$(release_de 2)" || true; done
((echec == 0)) || exit 1
echo "essai-publication: deux publications, installées puis mises à jour par apt sur Debian ${releases[*]}" \
     "(${native} et arm64), leur fenêtre apparue, chaque signature vérifiée, le paquet source servi," \
     "reconstruit aux mêmes octets sur Debian ${reconstruites[*]:-aucune}, chaque falsification refusée"
