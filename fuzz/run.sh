#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset and runs each one for
# SECONDS seconds (default 20) from a small seed corpus in a temporary
# directory. Exits non-zero when a target finds a crash; the crashing input
# is kept under the build directory's fuzz-artifacts/.
#
#   fuzz/run.sh [SECONDS]      (ZELMORIN_FUZZ_BUILD overrides the build directory)
set -euo pipefail

secondes=${1:-20}
racine=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMORIN_FUZZ_BUILD:-$racine/build/fuzz}

cmake -S "$racine" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_calcul_carre fuzz_fiches fuzz_journal -j"$(nproc)"

travail=$(mktemp -d /tmp/zelmorin_fuzz.XXXXXX)
trap 'rm -rf "$travail"' EXIT
artefacts="$build/fuzz-artifacts"
mkdir -p "$artefacts" "$travail/fuzz_calcul_carre" "$travail/fuzz_fiches" "$travail/fuzz_journal"

# Seeds: the worked example C3, baseline 4, leg 3, find at 2.5 (little-endian
# doubles, letter, number), a short file of records, and a journal with a
# quoted designation, a find below the abscissa line and a damaged line.
printf '\x00\x00\x00\x00\x00\x00\x10\x40\x00\x00\x00\x00\x00\x00\x04\x40\x00\x00\x00\x00\x00\x00\x08\x40C\x03\x00' \
  >"$travail/fuzz_calcul_carre/exemple"
printf '\x07  1,\t  0,\t  0,\t   C12\r\n  1,\t 50,\t  0,\t    D5\r\n  2,\t  0,\t  0,\t   C12\n  3,0,0,C12' \
  >"$travail/fuzz_fiches/exemple"
printf '\x01%s\r\n%s\n%s\r\n' '2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000' \
  '2026-05-12T10:20:00+02:00,F0,1,30,40,"os, ""brûlé""",C,1,0,4,5.5,3,5.300,-0.400' '"ouvert,x' \
  >"$travail/fuzz_journal/exemple"

echec=0
for cible in fuzz_calcul_carre fuzz_fiches fuzz_journal; do
  echo "== $cible: $secondes s"
  if ! "$build/fuzz/$cible" -max_total_time="$secondes" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$artefacts/$cible-" "$travail/$cible"; then
    echo "== $cible: crash, input kept in $artefacts" >&2
    echec=1
  fi
done
exit $echec
