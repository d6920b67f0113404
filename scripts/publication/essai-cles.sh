#!/usr/bin/env bash
# Which keys a release may be signed with (scripts/publication/cle.sh), each
# made here by gpg itself: the kinds that Debian 13's apt accepts for years
# pass; each kind that it refuses or will refuse is refused, and so is a key
# that asks for a passphrase; scripts/publier.sh refuses a key in the clone,
# named directly or through a link, a private folder inside the served one
# or around it, and a broken lock, before anything is built or made. The
# Authenticode keys likewise (scripts/windows/signature.sh), each made here
# by openssl: a wrong password, a certificate expired or not yet valid, a
# weak key and a key in the clone refused. Then the check that nothing
# secret is served, on folders with a secret planted in them.
#   scripts/publication/essai-cles.sh
set -euo pipefail
source "$(dirname "$0")/../commun.sh"
source "$racine/scripts/publication/cle.sh"
source "$racine/scripts/windows/signature.sh"

installer_paquets "${paquets_essai_cles[@]}"

essais=$(mktemp -d)
retirer_essais() {
  gpgconf --homedir "$essais/foyer" --kill all 2>/dev/null || true
  rm -rf -- "$essais"
}
a_la_sortie retirer_essais

# cle NOM ALGORITHME PHRASE [OPTION DE GPG...]: a key made by gpg, protected
# by PHRASE unless it is empty, its secret part in $essais/NOM.asc.
cle() {
  local nom=$1 algorithme=$2 phrase=$3
  shift 3
  rm -rf "$essais/foyer" && mkdir -m 700 "$essais/foyer"
  GNUPGHOME=$essais/foyer gpg --batch --quiet --pinentry-mode loopback --passphrase "$phrase" "$@" \
    --quick-gen-key "essai $nom <essai@example.org>" "$algorithme" sign 1d 2>/dev/null
  GNUPGHOME=$essais/foyer gpg --batch --armor --pinentry-mode loopback --passphrase "$phrase" \
    --export-secret-keys >"$essais/$nom.asc"
  gpgconf --homedir "$essais/foyer" --kill all 2>/dev/null || true
}

# verdict ATTENDU MOTS SORTIE CODE NOM: whether a key or a run came out as
# expected, saying so.
echec=0
verdict() {
  local attendu=$1 mots=$2 sortie=$3 code=$4 nom=$5 obtenu=admise
  ((code == 0)) || obtenu=refusée
  if [[ $obtenu != "$attendu" ]]; then
    echo "essai-cles: $nom est $obtenu, elle devait être $attendu : $sortie" >&2
    echec=1
  elif [[ -n $mots && $sortie != *"$mots"* ]]; then
    echo "essai-cles: $nom est refusée sans dire « $mots » : $sortie" >&2
    echec=1
  else
    echo "essai-cles: $nom $obtenu${mots:+ (« $mots »)}"
  fi
}

# Name, algorithm, passphrase, gpg's options; the verdict, and for a refusal
# the words it must give.
cas=(
  "ed25519|ed25519|||admise|"
  "rsa3072|rsa3072|||admise|"
  "rsa2048|rsa2048|||refusée|RSA de 2048 bits"
  "dsa2048|dsa2048|||refusée|l'algorithme OpenPGP n° 17"
  "nistp256|nistp256|||refusée|l'algorithme OpenPGP n° 19 (nistp256)"
  "sha1|ed25519||--cert-digest-algo SHA1|refusée|par l'algorithme n° 2 (SHA-1 : 2)"
  "expiree|ed25519||--faked-system-time 20200101T000000|refusée|elle a expiré"
  "phrase|ed25519|secrète||refusée|ne signe pas sans phrase de passe"
)
for ligne in "${cas[@]}"; do
  IFS='|' read -r nom algorithme phrase options attendu mots <<<"$ligne"
  # shellcheck disable=SC2086 # the options are words
  cle "$nom" "$algorithme" "$phrase" $options
  code=0
  sortie=$( (a_faire_en_sortie=(); importer_cle "$essais/$nom.asc") 2>&1) || code=$?
  verdict "$attendu" "$mots" "$sortie" "$code" "la clé $nom"
done

# The release command itself, before it builds: a key given by a path in
# the clone, or by a link from elsewhere to it, and throwaway keys asked for
# in a folder of the clone, where their secret part would be written. The
# file named need not be a key: it is never read.
ln -s "$racine/README.md" "$essais/lien-vers-le-clone.asc"
mkdir -m 755 "$essais/depot"
for essai in "TARVEL_CLE_OPENPGP=$racine/README.md|$essais/depot" \
             "TARVEL_CLE_OPENPGP=$essais/lien-vers-le-clone.asc|$essais/depot" \
             "|--cles-jetables $racine/build-publication-essai"; do
  IFS='|' read -r variable arguments <<<"$essai"
  code=0
  # shellcheck disable=SC2086 # the arguments are words
  sortie=$(env ${variable:+"$variable"} TARVEL_URL_PUBLICATION=https://tarvel.invalid/publication \
             bash "$racine/scripts/publier.sh" $arguments 2>&1) || code=$?
  verdict refusée "est dans le clone" "$sortie" "$code" "publier.sh ${variable:+$variable }$arguments"
  [[ ! -e $racine/build-publication-essai && ! -e $racine/build-publication-essai.prive ]] ||
    { echo "essai-cles: publier.sh a écrit dans le clone avant de refuser" >&2
      rm -rf -- "$racine/build-publication-essai" "$racine/build-publication-essai.prive"; echec=1; }
done

# The private folder apart from the served one: inside it, around it, or
# inside it through a link, it is refused before anything is written; so is
# a served folder that still holds the private state where an earlier
# layout kept it, DOSSIER/prive/.
mkdir -m 755 "$essais/servi-ici"
ln -s "$essais/servi-ici" "$essais/lien-vers-le-servi"
mkdir -p "$essais/ancien/prive"
for essai in "--prive $essais/servi-ici/prive $essais/servi-ici|ne peuvent être l'un dans l'autre" \
             "--prive $essais $essais/servi-ici/publication|ne peuvent être l'un dans l'autre" \
             "--prive $essais/lien-vers-le-servi/prive $essais/servi-ici|ne peuvent être l'un dans l'autre" \
             "$essais/ancien|prive serait servi"; do
  IFS='|' read -r arguments mots <<<"$essai"
  code=0
  # shellcheck disable=SC2086 # the arguments are words
  sortie=$(bash "$racine/scripts/publier.sh" --cles-jetables $arguments 2>&1) || code=$?
  verdict refusée "$mots" "$sortie" "$code" "publier.sh $arguments"
  [[ -z $(ls -A "$essais/servi-ici") && $(ls -A "$essais/ancien") == prive && ! -e $essais/ancien.prive ]] ||
    { echo "essai-cles: publier.sh a écrit avant de refuser $arguments" >&2; echec=1; }
done

# The release command on a lock that fails its check, or that passes it but
# whose list of releases cannot be read (no release has the package's
# role): it stops there, before any key is read or anything written.
sed -E '/^Roles:/s/ paquet\b//' "$racine/scripts/verrou.deb822" >"$essais/verrou-sans-paquet.deb822"
for essai in "$essais/verrou-absent.deb822|le verrou ne passe pas sa vérification" \
             "$essais/verrou-sans-paquet.deb822|« verrou releases paquet »"; do
  IFS='|' read -r verrou mots <<<"$essai"
  code=0
  sortie=$(TARVEL_VERROU=$verrou bash "$racine/scripts/publier.sh" --cles-jetables "$essais/depot-verrou" 2>&1) || code=$?
  verdict refusée "$mots" "$sortie" "$code" "publier.sh TARVEL_VERROU=${verrou##*/}"
  [[ ! -e $essais/depot-verrou && ! -e $essais/depot-verrou.prive ]] ||
    { echo "essai-cles: publier.sh a écrit avant de refuser le verrou ${verrou##*/}" >&2; echec=1; }
done

# The Authenticode keys. An authority, and certificates that it issues for
# code signing, each in a PKCS#12 file under its password; FAUX_TEMPS is
# faketime's offset for the time of issue, and the certificate is valid for
# 30 days from it.
autorite=$essais/autorite
mkdir -m 700 "$autorite"
(cd "$autorite" &&
   openssl req -x509 -newkey rsa:3072 -nodes -keyout autorite.cle -out autorite.pem -days 30 \
     -subj "/CN=essai, autorite" -addext basicConstraints=critical,CA:TRUE \
     -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null)

# cle_authenticode NOM ALGORITHME FAUX_TEMPS: $essais/NOM.p12, under the
# password "mot de passe", and $essais/NOM-sans-cle.p12, its certificate
# alone; ALGORITHME as openssl's -newkey takes it.
cle_authenticode() {
  local nom=$1 algorithme=$2 faux_temps=$3 options=()
  [[ $algorithme == ec:* ]] && options=(-pkeyopt "ec_paramgen_curve:${algorithme#ec:}") && algorithme=ec
  (cd "$essais" && umask 077
   openssl req -newkey "$algorithme" "${options[@]}" -nodes -keyout "$nom.cle" -out "$nom.csr" \
     -subj "/CN=essai, $nom" 2>/dev/null
   faketime -f "$faux_temps" openssl x509 -req -in "$nom.csr" -CA "$autorite/autorite.pem" \
     -CAkey "$autorite/autorite.cle" -days 30 -set_serial "0x$(openssl rand -hex 16)" -out "$nom.pem" \
     -extfile <(printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
                  extendedKeyUsage=codeSigning) 2>/dev/null
   openssl pkcs12 -export -inkey "$nom.cle" -in "$nom.pem" -certfile "$autorite/autorite.pem" \
     -passout "pass:mot de passe" -out "$nom.p12"
   openssl pkcs12 -export -nokeys -in "$nom.pem" -passout "pass:mot de passe" -out "$nom-sans-cle.p12")
}

# Name, key, time of issue, the password given, the file given when not
# NOM.p12; the verdict, and for a refusal the words it must give.
cas_authenticode=(
  "rsa3072|rsa:3072|+0d|mot de passe||admise|"
  "rsa4096|rsa:4096|+0d|mot de passe||admise|"
  "ec-p256|ec:P-256|+0d|mot de passe||admise|"
  "ec-p384|ec:P-384|+0d|mot de passe||admise|"
  "mauvais-mot-de-passe|rsa:3072|+0d|un autre||refusée|ne s'ouvre pas avec TARVEL_AUTHENTICODE_MOT_DE_PASSE"
  "mot-de-passe-vide|rsa:3072|+0d|||refusée|ne s'ouvre pas avec TARVEL_AUTHENTICODE_MOT_DE_PASSE"
  "expiree|rsa:3072|-40d|mot de passe||refusée|a expiré le"
  "pas-encore-valide|rsa:3072|+2d|mot de passe||refusée|n'est valide qu'à partir du"
  "rsa2048|rsa:2048|+0d|mot de passe||refusée|RSA de 2048 bits"
  "ec-secp256k1|ec:secp256k1|+0d|mot de passe||refusée|ECDSA sur une courbe hors du NIST"
  "pas-un-pkcs12|rsa:3072|+0d|mot de passe|$autorite/autorite.pem|refusée|ne s'ouvre pas"
  "certificat-seul|rsa:3072|+0d|mot de passe|$essais/certificat-seul-sans-cle.p12|refusée|ne tient pas une clé privée et son certificat"
  "dans-le-clone|rsa:3072|+0d|mot de passe|$racine/README.md|refusée|est dans le clone"
  "lien-vers-le-clone|rsa:3072|+0d|mot de passe|$essais/lien-vers-le-clone.asc|refusée|est dans le clone"
)
for ligne in "${cas_authenticode[@]}"; do
  IFS='|' read -r nom algorithme faux_temps mot_de_passe fichier attendu mots <<<"$ligne"
  cle_authenticode "$nom" "$algorithme" "$faux_temps"
  code=0
  sortie=$(TARVEL_AUTHENTICODE_PKCS12=${fichier:-$essais/$nom.p12} TARVEL_AUTHENTICODE_MOT_DE_PASSE=$mot_de_passe \
             TARVEL_AUTHENTICODE_AC=$autorite/autorite.pem verifier_cle_authenticode 2>&1) || code=$?
  verdict "$attendu" "$mots" "$sortie" "$code" "la clé Authenticode $nom"
done

# The release command itself, with a good OpenPGP key: an Authenticode key
# in the clone is refused before anything is built, when the commit has a
# Windows half to sign.
if git_du_clone cat-file -e HEAD:scripts/windows/publier.sh 2>/dev/null; then
  code=0
  sortie=$(TARVEL_CLE_OPENPGP=$essais/ed25519.asc TARVEL_URL_PUBLICATION=https://tarvel.invalid/publication \
             TARVEL_AUTHENTICODE_PKCS12=$racine/README.md TARVEL_AUTHENTICODE_MOT_DE_PASSE="mot de passe" \
             TARVEL_AUTHENTICODE_AC=$autorite/autorite.pem bash "$racine/scripts/publier.sh" "$essais/depot" 2>&1) || code=$?
  verdict refusée "est dans le clone" "$sortie" "$code" "publier.sh TARVEL_AUTHENTICODE_PKCS12=$racine/README.md"
else
  echo "essai-cles: ce commit n'a pas de moitié Windows : publier.sh ne lit pas de clé Authenticode"
fi

# What is served. A folder of public files as a release holds them (a
# public key, a certificate, signatures), and the same with one secret
# planted: each must be found, whatever its name and wherever it lies.
secrets=$essais/secrets
mkdir -m 700 "$secrets"
(GNUPGHOME=$essais/foyer
 cle secret ed25519 ""
 export GNUPGHOME
 gpg --batch --export >"$secrets/publique.pgp"
 gpg --batch --export-secret-keys >"$secrets/secrete.gpg"
 gpg --batch --armor --export-secret-subkeys >"$secrets/sous-cle.asc"
 echo signé | gpg --batch --armor --detach-sign >"$secrets/signature.asc"
 gpgconf --kill all 2>/dev/null || true)
(cd "$secrets" && umask 077
 openssl genpkey -algorithm ed25519 -out cle.pem 2>/dev/null
 openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:2048 -aes256 -pass pass:phrase -out chiffree.pem 2>/dev/null
 openssl genrsa -traditional -aes256 -passout pass:phrase -out traditionnelle.pem 2048 2>/dev/null
 printf 'const char *debut = "-----BEGIN RSA PRIVATE KEY-----";\n' >lit-le-pem.c
 cp -- "$essais/rsa3072.p12" cle.p12
 cp -- "$essais/rsa3072.p12" cle-renommee.dat)

# Name, the file planted (from $secrets) and where, under the folder; the
# verdict.
cas_secrets=(
  "la publication sans secret|||admise|"
  "la publication avec une clé secrète OpenPGP binaire|secrete.gpg|debian/tarvel.pgp|refusée|tient une clé secrète OpenPGP"
  "la publication avec une sous-clé secrète OpenPGP armurée|sous-cle.asc|SHA256SUMS.asc|refusée|tient une clé secrète OpenPGP"
  "la publication avec une clé privée PEM|cle.pem|windows/authenticode.pem|refusée|tient une clé privée PEM"
  "la publication avec un programme qui lit le PEM|lit-le-pem.c|windows/tarvel/plugins/tls/qopensslbackend.dll|admise|"
  "la publication avec une clé privée RSA PEM chiffrée d'OpenSSL 1|traditionnelle.pem|sources/bookworm/tarvel.sources|refusée|tient une clé privée PEM"
  "la publication avec une clé privée PEM chiffrée|chiffree.pem|cles-jetables/openpgp.pgp|refusée|tient une clé privée PEM"
  "la publication avec un PKCS#12|cle.p12|windows/cle.p12|refusée|tient un fichier PKCS#12"
  "la publication avec un PKCS#12 sous un autre nom|cle-renommee.dat|pool/main/t/tarvel/x.deb|refusée|tient un fichier PKCS#12"
  "la publication avec un lien vers une clé hors d'elle|@secrete.gpg|dists/cle|refusée|dists/cle tient une clé secrète OpenPGP"
)
for ligne in "${cas_secrets[@]}"; do
  IFS='|' read -r nom fichier chemin attendu mots <<<"$ligne"
  servi=$essais/servi
  rm -rf -- "$servi" && mkdir -p "$servi/debian" "$servi/dists"
  cp -- "$secrets/publique.pgp" "$servi/tarvel.pgp"
  cp -- "$secrets/signature.asc" "$servi/SHA256SUMS.asc"
  cp -- "$autorite/autorite.pem" "$servi/debian/autorite.pem"
  if [[ -n $fichier ]]; then
    mkdir -p "$(dirname "$servi/$chemin")"
    if [[ $fichier == @* ]]; then
      ln -s -- "$secrets/${fichier#@}" "$servi/$chemin"
    else
      cp -- "$secrets/$fichier" "$servi/$chemin"
    fi
  fi
  code=0
  sortie=$(aucun_secret_servi "$servi" 2>&1) || code=$?
  verdict "$attendu" "$mots" "$sortie" "$code" "$nom"
done
exit "$echec"
