# shellcheck shell=bash
# Authenticode signatures of the Windows packages, with osslsigncode. Sourced
# by scripts/windows/commun.sh, scripts/publier.sh and
# scripts/publication/essai-cles.sh, after scripts/commun.sh, not run: it
# only defines.
#
# A build signs only when it is given a key, from the environment:
#   TARVEL_AUTHENTICODE_PKCS12       a PKCS#12 file (certificate and private
#                                    key), outside the clone
#   TARVEL_AUTHENTICODE_MOT_DE_PASSE its password
#   TARVEL_AUTHENTICODE_AC           the root of the certificate's chain
#                                    (PEM), which the signatures are checked
#                                    against and which the release carries
# or the detached signatures of a signed release, which it attaches to what it
# builds to give the signed bytes again, without the key:
#   TARVEL_AUTHENTICODE_DETACHEES    that release's authenticode/ folder
# Without either, the packages are built unsigned, as they always were.
#
# The system of the build sees none of the machine's folders but the clone and
# the cache: what it is given is copied into a private folder of the run,
# which it sees at one path and which goes with the run.
# shellcheck disable=SC2034 # read by entrer_dans_systeme_windows (scripts/windows/commun.sh)
variables_authenticode=(TARVEL_AUTHENTICODE_PKCS12 TARVEL_AUTHENTICODE_MOT_DE_PASSE TARVEL_AUTHENTICODE_AC
                        TARVEL_AUTHENTICODE_DETACHEES)
authenticode_dans_systeme=/run/tarvel-authenticode
# A signature at a fixed time (SOURCE_DATE_EPOCH) is the same bytes at every
# build: osslsigncode writes no other varying field, and an RSA signature
# (PKCS#1 v1.5) is a function of the key and the digest alone.
options_authenticode=(-h sha256)
# The description that Windows shows of a signed installer (its elevation
# and download prompts), the program's name.
description_authenticode="Testeur de connexion PostgreSQL"

erreur_authenticode() { echo "authenticode: $*" >&2; return 1; }

# preparer_authenticode: on the machine, as root, before the system is
# entered: sets liaisons_authenticode to what dans_systeme needs to give the
# system the key or the detached signatures (nothing when neither is set).
preparer_authenticode() {
  liaisons_authenticode=()
  local pkcs12=${TARVEL_AUTHENTICODE_PKCS12:-} detachees=${TARVEL_AUTHENTICODE_DETACHEES:-}
  [[ -z $pkcs12 && -z $detachees ]] && return 0
  [[ -z $pkcs12 || -z $detachees ]] ||
    erreur_authenticode "TARVEL_AUTHENTICODE_PKCS12 et TARVEL_AUTHENTICODE_DETACHEES s'excluent" || return 1
  dossier_authenticode=$(mktemp -d)
  a_la_sortie retirer_dossier_authenticode
  if [[ -n $pkcs12 ]]; then
    verifier_cle_authenticode || return 1
    cp -- "$TARVEL_AUTHENTICODE_AC" "$dossier_authenticode/autorite.pem"
    (umask 077
     cp -- "$pkcs12" "$dossier_authenticode/cle.p12"
     printf '%s' "$TARVEL_AUTHENTICODE_MOT_DE_PASSE" >"$dossier_authenticode/mot-de-passe")
  else
    [[ -f $detachees/autorite.pem ]] ||
      erreur_authenticode "$detachees n'a pas les signatures détachées d'une publication (autorite.pem manque)" || return 1
    cp -r -- "$detachees" "$dossier_authenticode/detachees"
  fi
  # shellcheck disable=SC2034 # read by entrer_dans_systeme_windows (scripts/windows/commun.sh)
  liaisons_authenticode=(--lier "$dossier_authenticode" "$authenticode_dans_systeme"
                         --env "TARVEL_AUTHENTICODE=$authenticode_dans_systeme")
}
retirer_dossier_authenticode() { rm -rf -- "$dossier_authenticode"; }

# verifier_cle_authenticode: the key that the environment gives, checked on
# the machine before anything is built, so that a release never fails, or
# signs with a key that will not do, after an hour of builds: the PKCS#12
# file lies outside the clone and opens with its password, it holds a
# private key and its certificate, the certificate is valid now, and its key
# is RSA of 3072 bits or more or ECDSA on a NIST curve of 256 bits or more.
# The CA/Browser Forum's requirements for code-signing certificates
# (section 6.1.5) admit no less since 2021: a public authority issues none
# weaker; P-256, P-384 and P-521 are the curves of Windows' own ECDSA
# (CNG's ECDSA_P256, _P384, _P521).
verifier_cle_authenticode() {
  local pkcs12=${TARVEL_AUTHENTICODE_PKCS12:-} certificat texte maintenant debut fin
  [[ -n $pkcs12 ]] || erreur_authenticode "TARVEL_AUTHENTICODE_PKCS12 manque, la clé qui signe les fichiers Windows" || return 1
  # shellcheck disable=SC2154 # scripts/paquets.sh's, which its sourcers source first
  installer_paquets "${paquets_cles_authenticode[@]}" || return 1
  cle_hors_du_clone "$pkcs12" || return 1
  [[ -f $pkcs12 ]] || erreur_authenticode "TARVEL_AUTHENTICODE_PKCS12 ne nomme aucun fichier : $pkcs12" || return 1
  [[ -n ${TARVEL_AUTHENTICODE_MOT_DE_PASSE+x} ]] ||
    erreur_authenticode "TARVEL_AUTHENTICODE_MOT_DE_PASSE manque, le mot de passe de $pkcs12" || return 1
  [[ -f ${TARVEL_AUTHENTICODE_AC:-} ]] ||
    erreur_authenticode "TARVEL_AUTHENTICODE_AC manque, la racine de la chaîne du certificat (PEM)" || return 1
  # The password from the environment, never on a command line.
  openssl pkcs12 -in "$pkcs12" -passin env:TARVEL_AUTHENTICODE_MOT_DE_PASSE -noout 2>/dev/null ||
    erreur_authenticode "$pkcs12 ne s'ouvre pas avec TARVEL_AUTHENTICODE_MOT_DE_PASSE" || return 1
  # The certificate that goes with the private key (a certificate exported
  # alone has none), the key's public part compared with the certificate's;
  # the key goes from one openssl to the other through a pipe, never to a
  # file.
  certificat=$(openssl pkcs12 -in "$pkcs12" -passin env:TARVEL_AUTHENTICODE_MOT_DE_PASSE -nokeys -clcerts 2>/dev/null)
  [[ $certificat == *"BEGIN CERTIFICATE"* &&
     $(openssl pkcs12 -in "$pkcs12" -passin env:TARVEL_AUTHENTICODE_MOT_DE_PASSE -nocerts -nodes 2>/dev/null |
         openssl pkey -pubout 2>/dev/null) == "$(openssl x509 -noout -pubkey <<<"$certificat")" ]] ||
    erreur_authenticode "$pkcs12 ne tient pas une clé privée et son certificat" || return 1
  texte=$(openssl x509 -noout -text <<<"$certificat") || erreur_authenticode "le certificat de $pkcs12 ne se lit pas" || return 1
  maintenant=$(date +%s)
  debut=$(date -d "$(openssl x509 -noout -startdate <<<"$certificat" | cut -d= -f2)" +%s)
  fin=$(date -d "$(openssl x509 -noout -enddate <<<"$certificat" | cut -d= -f2)" +%s)
  ((maintenant >= debut)) || erreur_authenticode "le certificat de $pkcs12 n'est valide qu'à partir du $(date -u -d "@$debut")" || return 1
  ((maintenant < fin)) || erreur_authenticode "le certificat de $pkcs12 a expiré le $(date -u -d "@$fin")" || return 1
  force_cle_authenticode "$pkcs12" "$texte"
}

# force_cle_authenticode FICHIER TEXTE: the certificate's key, from its text
# as openssl prints it, strong enough (above).
force_cle_authenticode() {
  local bits courbe
  bits=$(sed -n 's/^ *Public-Key: (\([0-9]*\) bit)$/\1/p' <<<"$2")
  case $2 in
    *"Public Key Algorithm: rsaEncryption"*)
      ((bits >= 3072)) || erreur_authenticode "la clé de $1 est RSA de $bits bits : il en faut 3072 ou plus" || return 1 ;;
    *"Public Key Algorithm: id-ecPublicKey"*)
      courbe=$(sed -n 's/^ *NIST CURVE: //p' <<<"$2")
      [[ $courbe == P-256 || $courbe == P-384 || $courbe == P-521 ]] ||
        erreur_authenticode "la clé de $1 est ECDSA sur ${courbe:-une courbe hors du NIST} : seules P-256, P-384 et P-521 sont admises" || return 1 ;;
    *) erreur_authenticode "la clé de $1 n'est ni RSA ni ECDSA" || return 1 ;;
  esac
}

# In the system: what this build does with its packages' files.
signe_avec_la_cle() { [[ -f ${TARVEL_AUTHENTICODE:-/nulle-part}/cle.p12 ]]; }
signe_par_rattachement() { [[ -d ${TARVEL_AUTHENTICODE:-/nulle-part}/detachees ]]; }

# The root that a signature is checked against: the one given with the key,
# or the one a release carries beside its detached signatures.
autorite_authenticode() {
  if signe_avec_la_cle; then echo "$TARVEL_AUTHENTICODE/autorite.pem"; else echo "$TARVEL_AUTHENTICODE/detachees/autorite.pem"; fi
}

# verifier_signature FICHIER: its signature checked as Windows checks one,
# against the root alone, and made by this build's certificate and no other
# that the same root has issued.
verifier_signature() {
  local empreinte sortie
  empreinte=$(openssl pkcs12 -in "$TARVEL_AUTHENTICODE/cle.p12" -passin "file:$TARVEL_AUTHENTICODE/mot-de-passe" \
                -nokeys -clcerts | openssl x509 -outform DER | sha256sum)
  sortie=$(osslsigncode verify -CAfile "$(autorite_authenticode)" -require-leaf-hash "sha256:${empreinte%% *}" \
             -in "$1" 2>&1) || { echo "$sortie" >&2; return 1; }
}

# authentifier FICHIER NOM: FICHIER signed in place, with the key or with the
# detached signature published as NOM.p7s; untouched when the build has
# neither. An MSI's signature covers its streams' metadata too
# (MsiDigitalSignatureEx), as Microsoft's own tools sign one.
authentifier() {
  local fichier=$1 nom=$2 options=("${options_authenticode[@]}")
  [[ $fichier == *.msi ]] && options+=(-add-msi-dse)
  if signe_avec_la_cle; then
    osslsigncode sign -pkcs12 "$TARVEL_AUTHENTICODE/cle.p12" -readpass "$TARVEL_AUTHENTICODE/mot-de-passe" \
      -n "$description_authenticode" "${options[@]}" -time "$SOURCE_DATE_EPOCH" -in "$fichier" -out "$fichier.signe" >/dev/null
  elif signe_par_rattachement; then
    local signature=$TARVEL_AUTHENTICODE/detachees/$nom.p7s
    [[ -f $signature ]] || erreur_authenticode "pas de signature détachée pour $nom" || return 1
    # osslsigncode 2.9 checks the signature it attaches against an authority.
    osslsigncode attach-signature -sigin "$signature" -CAfile "$(autorite_authenticode)" "${options[@]}" \
      -in "$fichier" -out "$fichier.signe" >/dev/null
  else
    return 0
  fi
  mv -- "$fichier.signe" "$fichier"
}

# executables DOSSIER: every PE file of a package's folder, relative to it.
executables() { (cd "$1" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sed 's|^\./||' | LC_ALL=C sort); }

# authentifier_dossier DOSSIER NOM: every program and DLL of the folder NOM,
# before it is packed: the zip and the installer then carry signed files.
# MinGW-w64's runtime DLLs, which Debian built, are signed as well: the
# signature says who ships a file, and with every PE file of the folder
# signed, a policy that admits this publisher's code alone (App Control for
# Business, AppLocker) admits the whole program, and a changed DLL anywhere in
# it shows.
authentifier_dossier() {
  local fichier
  while read -r fichier; do
    authentifier "$1/$fichier" "$2/$fichier"
  done < <(executables "$1")
}

# extraire_signatures DOSSIER NOM MSI DESTINATION: the detached signatures of
# a signed build (every PE file of DOSSIER, published as NOM/FILE.p7s, and the
# installer), and the root they are checked against, into DESTINATION, so
# that anyone can attach them to a build of their own. An unsigned build
# removes DESTINATION: it would belong to another build.
extraire_signatures() {
  local dossier=$1 nom=$2 msi=$3 destination=$4 fichier
  rm -rf -- "$destination"
  signe_avec_la_cle || signe_par_rattachement || return 0
  while read -r fichier; do
    mkdir -p "$(dirname "$destination/$nom/$fichier")"
    osslsigncode extract-signature -in "$dossier/$fichier" -out "$destination/$nom/$fichier.p7s" >/dev/null
  done < <(executables "$dossier")
  osslsigncode extract-signature -in "$msi" -out "$destination/$(basename "$msi").p7s" >/dev/null
  cp -- "$(autorite_authenticode)" "$destination/autorite.pem"
}
