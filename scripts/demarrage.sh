# shellcheck shell=bash
# The start check of an installed tarvel, shared by the package's
# autopkgtest (debian/tests/demarrage, which scripts/paquet.sh runs) and
# the release check (scripts/publication/essai.sh), which run it on a
# virtual display, on the machine or in a fresh system, through
# `bash -c "$(declare -f verifier_demarrage); verifier_demarrage"`: it needs
# xdotool there. Sourced, not run.

# The installed program, by its path (a copy elsewhere on PATH, under
# /usr/local, would be started in its place), on the X display that it is
# run on: its window must appear, and no error box, titled with the
# program's name, in which a start that failed would wait. A program that
# waits in one, or that ends, has not started.
verifier_demarrage() {
  local titre="Testeur de connexion PostgreSQL" programme code etat=0
  fenetre() { xdotool search --onlyvisible --name "^$1\$" >/dev/null; }
  QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: /usr/bin/tarvel &
  programme=$!
  for _ in $(seq 1 300); do
    if ! kill -0 "$programme" 2>/dev/null; then
      wait "$programme" && code=0 || code=$?
      echo "tarvel: /usr/bin/tarvel s'est arrêté au démarrage (code $code), sans fenêtre" >&2
      return 1
    fi
    fenetre "$titre" && break
    sleep 0.1
  done
  fenetre "$titre" || { echo "tarvel: la fenêtre « $titre » de /usr/bin/tarvel n'apparaît pas en 30 s" >&2; etat=1; }
  ! fenetre tarvel || { echo "tarvel: /usr/bin/tarvel montre une boîte d'erreur au démarrage" >&2; etat=1; }
  kill "$programme"
  wait "$programme" || true
  return "$etat"
}
