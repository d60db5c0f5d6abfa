#!/usr/bin/env bash
# The plan's and the section's memory beside the CSV export's, on one
# generated journal of N finds (10^6 by default, ten of the largest
# seasons: 143 MB, spread over 20 x 8 squares), each run under a limit of
# 64 MiB of address space. The export keeps 16 bytes for each find's id, so
# 10^7 finds no longer fit. Reports the exit status, the wall time and the
# peak resident memory of each, from /usr/bin/time -v.
#
#   bench/plan_memoire.sh BUILD_DIR [N]     (BUILD_DIR: build/bench, say)
set -euo pipefail

build=$(realpath "$1")
n=${2:-1000000}
command -v /usr/bin/time >/dev/null || { echo "il manque /usr/bin/time (time)" >&2; exit 77; }
dir=$(mktemp -d /tmp/zelmorin-plan.XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$build/bench/journal_essai" "$n" >"$dir/ESSAI.CSV"
echo "journal de $n objets : $(du -m "$dir/ESSAI.CSV" | cut -f1) Mo"
for format in svg coupe csv; do
  statut=0
  (ulimit -v 65536 && exec /usr/bin/time -v "$build/zelmorin" export --format=$format "$dir/ESSAI.CSV") \
    >/dev/null 2>"$dir/mesure" || statut=$?
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/mesure")
  temps=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/mesure")
  printf '%-5s statut %s, %s, mémoire au plus haut %s Kio\n' "$format" "$statut" "$temps" "$rss"
  grep '^zelmorin' "$dir/mesure" | head -3 || true
done
