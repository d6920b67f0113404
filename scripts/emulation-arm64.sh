# shellcheck shell=bash
# arm64 programs run on this amd64 machine under QEMU's user-mode emulation,
# registered with the kernel's binfmt_misc for as long as the caller runs,
# as root. The emulator is Debian 13's qemu-user (10.x), whatever the
# machine's release: Debian 12's qemu 7.2 answers Qt's way of starting a
# child, clone(CLONE_VM|CLONE_VFORK|CLONE_PIDFD), with EINVAL. The F flag
# has the kernel open the emulator when it is registered, so that it serves
# inside every Debian system of scripts/systemes.sh too. The entry is the
# caller's own, by a name that holds its process number: binfmt_misc is the
# kernel's, shared by every system and every run on the machine, so that
# two runs side by side (CI beside scripts/machine-neuve.sh's) each add and
# remove their own. Newer entries come first, so that it takes
# precedence over a registration that was there before (the machine's
# qemu-user-binfmt), which is left as it was and serves again once this
# one is removed. Sourced, not run.
#
# What emulation shows: the arm64 build's own code, Qt's and libpq's arm64
# builds, run on a translated arm64 processor under the machine's kernel.
# What it does not: an arm64 processor's timing and memory ordering (QEMU
# runs the guest's threads on the host's, with x86's stronger ordering), an
# arm64 kernel, an arm64 machine's graphics drivers or hardware.

source "$(dirname "${BASH_SOURCE[0]}")/systemes.sh"

emulation_release=13
emulation_entree=tarvel-qemu-aarch64-$$
binfmt=/proc/sys/fs/binfmt_misc

# preparer_emulation DOSSIER [PAQUET...]: Debian 13's qemu-user unpacked
# into DOSSIER, fetched by apt in the cached Debian 13 system of those
# packages (paquets_paquet_arm64 unless named: the caller's own system),
# its version checked.
preparer_emulation() {
  local dossier=$1 version paquets=("${@:2}")
  [[ ${#paquets[@]} -gt 0 ]] || paquets=("${paquets_paquet_arm64[@]}")
  mkdir -p "$dossier"
  (
    systeme_en_cache "$emulation_release" "${paquets[@]}" || exit 1
    dans_systeme "$systeme" --lier "$dossier" /run/tarvel-qemu bash -c '
      set -e
      cd /run/tarvel-qemu
      apt-get update -qq
      apt-get download -qq -o APT::Sandbox::User=root qemu-user
      dpkg-deb -x qemu-user_*.deb .'
  ) || { echo "tarvel: qemu-user de Debian $emulation_release ne s'obtient pas" >&2; return 1; }
  version=$("$dossier/usr/bin/qemu-aarch64" --version | sed -n '1s/^qemu-aarch64 version \([0-9]*\)\..*/\1/p')
  [[ $version =~ ^[0-9]+$ ]] || version=0
  ((version >= 10)) ||
    { echo "tarvel: qemu-aarch64 de Debian $emulation_release n'est pas la version 10 ou plus (qemu-aarch64 --version : $("$dossier/usr/bin/qemu-aarch64" --version | head -n 1))" >&2; return 1; }
}

# enregistrer_emulation DOSSIER: DOSSIER's qemu-aarch64 registered for
# arm64 programs (the magic and mask of Debian's own binfmt.d file) as the
# caller's own entry, removed when the caller exits.
# binfmt_misc is mounted for the run when it was not.
enregistrer_emulation() {
  local dossier conf nom type decalage magie masque
  dossier=$(realpath -e -- "$1") || return 1
  [[ $(id -u) -eq 0 ]] || { echo "tarvel: l'émulation arm64 s'enregistre auprès du noyau (binfmt_misc) : il faut être root" >&2; return 1; }
  if [[ ! -e $binfmt/register ]]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" ||
      { echo "tarvel: binfmt_misc ne se monte pas ici ; les programmes arm64 ne peuvent pas s'exécuter sous émulation" >&2; return 1; }
    a_la_sortie demonter_binfmt
  fi
  [[ ! -e $binfmt/$emulation_entree ]] ||
    { echo "tarvel: $binfmt/$emulation_entree existe déjà (une autre exécution en cours ?)" >&2; return 1; }
  conf=$(cat "$dossier/usr/share/qemu/binfmt.d/qemu-aarch64.conf")
  IFS=: read -r _ nom type decalage magie masque _ <<<"$conf"
  [[ $nom == qemu-aarch64 && $type == M && -n $magie && -n $masque ]] ||
    { echo "tarvel: qemu-aarch64.conf illisible : $conf" >&2; return 1; }
  printf ':%s:M:%s:%s:%s:%s:F\n' "$emulation_entree" "$decalage" "$magie" "$masque" \
    "$dossier/usr/bin/qemu-aarch64" >"$binfmt/register"
  a_la_sortie retirer_emulation
}

# emuler_arm64 DOSSIER [PAQUET...]: both, as every arm64 leg wants them:
# the emulator unpacked into DOSSIER, then registered for the caller.
emuler_arm64() { preparer_emulation "$@" && enregistrer_emulation "$1"; }

retirer_emulation() { [[ ! -e $binfmt/$emulation_entree ]] || echo -1 >"$binfmt/$emulation_entree"; }

# Unmounted only when no other entry was registered meanwhile.
demonter_binfmt() {
  compgen -G "$binfmt/*" | grep -qvE '/(register|status)$' || umount "$binfmt"
}
