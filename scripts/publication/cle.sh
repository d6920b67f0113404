# shellcheck shell=bash
# The OpenPGP key that signs a release: the APT repository's Release files,
# SHA256SUMS and the provenance. Sourced by scripts/publier.sh and its
# checks, after scripts/commun.sh, not run.
#
# The key comes from outside the clone, as a file holding its secret part
# (armoured or binary, without a passphrase: the secret store that hands it
# to the run keeps it), and is imported into a GnuPG home of the run's own,
# removed with the run. It must sign as Debian 13's apt (Sequoia's sqv)
# accepts for years to come: Ed25519, or RSA of 3072 bits or more, every
# self-signature hashed with SHA-256 or better; sqv refuses DSA and SHA-1
# outright and RSA of 2048 bits from 2030. Every signature made here is
# SHA-512.

# importer_cle FICHIER: the key into a GnuPG home of the run (GNUPGHOME,
# exported for reprepro's gpgme too), checked against the policy above;
# sets empreinte_cle, its primary key's fingerprint.
importer_cle() {
  local fichier=$1
  cle_hors_du_clone "$fichier" || return 1
  [[ -f $fichier ]] || { echo "publier: la clé $fichier n'existe pas" >&2; return 1; }
  GNUPGHOME=$(mktemp -d)
  export GNUPGHOME
  a_la_sortie retirer_foyer_gnupg
  # Every signature, the Release files' that reprepro asks gpgme for
  # included, is SHA-512.
  printf '%s\n' 'digest-algo SHA512' 'personal-digest-preferences SHA512 SHA384 SHA256' \
    'cert-digest-algo SHA512' >"$GNUPGHOME/gpg.conf"
  gpg --batch --quiet --import "$fichier" 2>/dev/null ||
    { echo "publier: $fichier ne se lit pas comme une clé OpenPGP" >&2; return 1; }
  local empreintes
  mapfile -t empreintes < <(gpg --batch --with-colons --list-secret-keys | awk -F: '
    $1 == "sec" { primaire = 1; next }
    $1 == "fpr" && primaire { print $10; primaire = 0 }')
  [[ ${#empreintes[@]} -eq 1 ]] ||
    { echo "publier: $fichier doit tenir une clé secrète, et une seule (il en tient ${#empreintes[@]})" >&2; return 1; }
  empreinte_cle=${empreintes[0]}
  verifier_politique_cle "$fichier" && verifier_signature_possible "$fichier"
}

retirer_foyer_gnupg() {
  gpgconf --homedir "$GNUPGHOME" --kill all 2>/dev/null || true
  rm -rf -- "$GNUPGHOME"
}

# verifier_politique_cle FICHIER: the primary key and each subkey that may
# sign, as long as they are valid, and every self-signature that binds them.
verifier_politique_cle() {
  local fichier=$1 refus=() type validite taille algo capacites courbe digest
  while IFS=: read -r type validite taille algo _ _ _ _ _ _ _ capacites _ _ _ _ courbe _; do
    [[ $type == pub || $type == sub ]] || continue
    if [[ $type == pub ]]; then
      case $validite in
        e) refus+=("elle a expiré") ;;
        r) refus+=("elle est révoquée") ;;
      esac
      [[ $capacites == *S* ]] || refus+=("aucune de ses clés ne peut signer")
    fi
    [[ $validite == [er] || $capacites != *[sc]* ]] && continue
    case $algo in
      1) ((taille >= 3072)) || refus+=("RSA de $taille bits : il en faut 3072 ou plus") ;;
      22) [[ $courbe == ed25519 ]] || refus+=("EdDSA sur $courbe : seule Ed25519 est admise") ;;
      *) refus+=("l'algorithme OpenPGP n° $algo$( [[ -n $courbe ]] && echo " ($courbe)") : seuls Ed25519 et RSA de 3072 bits ou plus sont admis") ;;
    esac
  done < <(gpg --batch --with-colons --fixed-list-mode --list-keys "$empreinte_cle")
  # The self-signatures as published (export-minimal keeps no other): 8,
  # 9 and 10 are SHA-256, SHA-384 and SHA-512.
  while read -r digest; do
    [[ $digest == 8 || $digest == 9 || $digest == 10 ]] ||
      refus+=("une auto-signature est hachée par l'algorithme n° $digest (SHA-1 : 2) : il faut SHA-256 ou mieux")
  done < <(gpg --batch --export --export-options export-minimal "$empreinte_cle" |
             gpg --batch --list-packets 2>/dev/null | sed -n 's/^[[:space:]]*digest algo \([0-9]*\),.*/\1/p' | sort -u)
  ((${#refus[@]} == 0)) && return 0
  echo "publier: la clé de $fichier ne signera pas une publication :" >&2
  printf '  - %s\n' "${refus[@]}" >&2
  return 1
}

# verifier_signature_possible FICHIER: a passphrase would stop the run at
# its first signature, maybe after the build, or hang it on a prompt.
# Through a pipe: as root, gpg's --output /dev/null replaces the device
# with a file.
verifier_signature_possible() {
  gpg --batch --pinentry-mode error --local-user "$empreinte_cle" --detach-sign </dev/null >/dev/null 2>&1 ||
    { echo "publier: la clé de $1 ne signe pas sans phrase de passe ; donnez-la sans (le coffre de secrets qui la fournit la garde)" >&2; return 1; }
}

# signer FICHIER: its detached, armoured signature, FICHIER.asc, which gpgv
# and sqv read as they read Release.gpg.
signer() {
  gpg --batch --yes --quiet --local-user "$empreinte_cle" --armor --detach-sign --output "$1.asc" "$1"
}

# exporter_cle_publique FICHIER: the public key as apt reads it from
# Signed-By and gpgv and sqv from --keyring: binary, its self-signatures
# alone.
exporter_cle_publique() {
  (umask 022 && gpg --batch --export --export-options export-minimal "$empreinte_cle" >"$1")
}

# creer_cle_jetable FICHIER: a throwaway Ed25519 key, valid for a month,
# its secret part in FICHIER, readable by its owner alone.
creer_cle_jetable() {
  local foyer
  foyer=$(mktemp -d)
  GNUPGHOME=$foyer gpg --batch --quiet --passphrase '' --cert-digest-algo SHA512 \
    --quick-gen-key "tarvel, clé jetable <tarvel@example.org>" ed25519 sign 30d 2>/dev/null
  (umask 077 && GNUPGHOME=$foyer gpg --batch --armor --export-secret-keys >"$1")
  gpgconf --homedir "$foyer" --kill all 2>/dev/null || true
  rm -rf -- "$foyer"
}

# aucun_secret_servi DOSSIER: no file under the folder that is served holds
# a secret key, OpenPGP, PEM or PKCS#12 (scripts/publication/secrets.py),
# whatever copied it there.
aucun_secret_servi() {
  # shellcheck disable=SC2154 # racine: scripts/commun.sh's, which its sourcers source first
  /usr/bin/python3 "$racine/scripts/publication/secrets.py" "$1" ||
    { echo "publier: $1 tient un secret (ci-dessus) ; il ne doit pas être servi" >&2; return 1; }
}
