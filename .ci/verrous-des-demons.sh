#!/usr/bin/env bash
# No wait without an end. Each throwaway service of scripts/jetables/ is
# started while this script holds a lock, as a step holds its cached system
# (scripts/systemes.sh); once this script lets go, no process may hold it
# still: a daemon that kept it would stall the system's remake for as long
# as it runs. Then a wait on a lock that a process left behind holds must
# end at its limit, naming that process.
#   .ci/verrous-des-demons.sh
# shellcheck disable=SC2317 # the services' functions are called by name
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/commun.sh

jetables=scripts/jetables
travail=$(mktemp -d)
# The servers' owner (postgres, under root) reaches their folders in here.
chmod 755 "$travail"

# demarrer_SERVICE, arreter_SERVICE: each service of the table, described
# in the work folder.
demarrer_serveur() { bash "$jetables/pg-jetable.sh" demarrer "$travail/serveur"; }
arreter_serveur() { bash "$jetables/pg-jetable.sh" arreter "$travail/serveur"; }
demarrer_poolers() { demarrer_serveur && bash "$jetables/poolers-jetables.sh" demarrer "$travail/serveur" "$travail/poolers"; }
arreter_poolers() { bash "$jetables/poolers-jetables.sh" arreter "$travail/poolers" && arreter_serveur; }
demarrer_kerberos() { bash "$jetables/krb-jetable.sh" demarrer "$travail/royaume" "$travail/serveur-kerberos"; }
arreter_kerberos() { bash "$jetables/krb-jetable.sh" arreter "$travail/royaume"; }

# SERVICE|what it starts
services=(
  "serveur|le serveur PostgreSQL"
  "poolers|PgBouncer et Pgpool-II, devant un serveur"
  "kerberos|le KDC d'un royaume Kerberos et son serveur"
)

arreter_tout() {
  local ligne
  for ligne in "${services[@]}"; do
    "arreter_${ligne%%|*}" >/dev/null 2>&1 || true
  done
  rm -rf -- "$travail"
}
a_la_sortie arreter_tout

# essayer SERVICE NOM: whether the service, started under the lock, leaves
# it free once its starter has let go.
essayer() {
  local service=$1 nom=$2 verrou=$travail/verrou-$1 descripteur detenteurs
  exec {descripteur}>>"$verrou"
  flock -s "$descripteur"
  if ! "demarrer_$service" >/dev/null; then
    exec {descripteur}>&-
    echo "verrous-des-démons: $nom : le démarrage échoue" >&2
    return 1
  fi
  exec {descripteur}>&-
  detenteurs=$(detenteurs_du_verrou "$verrou")
  "arreter_$service" >/dev/null
  if [[ -n $detenteurs ]]; then
    echo "verrous-des-démons: $nom : ces processus gardent le verrou de qui les a démarrés :" >&2
    echo "$detenteurs" >&2
    return 1
  fi
  echo "verrous-des-démons: $nom : aucun processus ne garde le verrou de qui l'a démarré"
}

# A lock that a process left behind holds: the wait ends at its limit,
# naming it by its process id.
attente_bornee() {
  local verrou=$travail/laisse limite=2 laisse sortie code=0 debut
  ( exec {tenu}>>"$verrou" && flock -x "$tenu" && exec sleep 60 ) &
  laisse=$!
  for _ in $(seq 1 50); do
    [[ -z $(detenteurs_du_verrou "$verrou") ]] || break
    sleep 0.1
  done
  debut=$SECONDS
  # Bounded here too: a wait without an end would be this check's own.
  # shellcheck disable=SC2016 # expanded by the shell it starts
  sortie=$(timeout $((limite + 5)) bash -c 'source scripts/commun.sh && exec {attente}>>"$1" &&
    attendre_verrou -x "$2" "$attente" "$1"' _ "$verrou" "$limite" 2>&1) || code=$?
  kill "$laisse" 2>/dev/null || true
  wait "$laisse" 2>/dev/null || true
  if ((code == 0 || code == 124)) || [[ $sortie != *"pid $laisse : sleep 60"* ]]; then
    echo "verrous-des-démons: l'attente d'un verrou tenu ne finit pas à sa limite en nommant qui le tient" \
         "(code $code, en $((SECONDS - debut)) s) :" >&2
    echo "$sortie" >&2
    return 1
  fi
  echo "verrous-des-démons: l'attente d'un verrou tenu finit à sa limite et nomme qui le tient"
}

installer_construction
echec=0
for ligne in "${services[@]}"; do
  essayer "${ligne%%|*}" "${ligne#*|}" || echec=1
done
attente_bornee || echec=1
exit "$echec"
