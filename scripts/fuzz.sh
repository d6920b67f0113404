#!/usr/bin/env bash
# Fuzzes the settings reader for SECONDES seconds (60 by default) and exits
# non-zero on a finding; the input that caused it is kept in
# build-fuzz/trouvailles/.
#   scripts/fuzz.sh [SECONDES]
set -euo pipefail
source "$(dirname "$0")/commun.sh"

duree=${1:-60}
if ! [[ $duree =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDES]" >&2
  exit 2
fi

# libFuzzer's runtime is only recommended by clang, and installs skip those.
# The release's default one, as clang is: a versioned name exists on one
# release alone.
installer_construction
installer_paquets "${paquets_fuzz[@]}"

dossier=$racine/build-fuzz
cmake -S "$racine" -B "$dossier" -DCMAKE_CXX_COMPILER=clang++ -DTARVEL_WERROR="$(option_werror)" \
  -DTARVEL_FUZZ=ON -DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF >/dev/null
cmake --build "$dossier" -j 2 --target fuzz_lecteur_ini

# The fuzzer adds what it learns to the corpus it is given: a copy, so that
# the seeds stay as they are.
corpus=$dossier/corpus
trouvailles=$dossier/trouvailles
mkdir -p "$corpus" "$trouvailles"
cp "$racine"/fuzz/corpus/* "$corpus"/

"$dossier/fuzz/fuzz_lecteur_ini" -max_total_time="$duree" -max_len=8192 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$trouvailles/" "$corpus"
