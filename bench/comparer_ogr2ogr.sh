#!/usr/bin/env bash
# The export beside GDAL doing the same job: one generated journal of N
# finds (10^6 by default, the 15-column form, 40 squares, accents and a
# quoted comma in the designations), exported in each format by zelmorin,
# and converted from CSV to GeoJSON by ogr2ogr (Debian gdal-bin). Reports
# the wall time and the peak resident memory of each, from /usr/bin/time -v.
#
#   bench/comparer_ogr2ogr.sh ZELMORIN [N]
set -euo pipefail

zelmorin=$(realpath "$1")
n=${2:-1000000}
for outil in ogr2ogr /usr/bin/time; do
  command -v "$outil" >/dev/null || { echo "il manque $outil (gdal-bin, time)" >&2; exit 77; }
done
dir=$(mktemp -d /tmp/zelmorin-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# Square, x, y and the tape readings of 40 finds from origin C3, baseline 0
# to 4, with the est and nord the recorder writes for them.
mesures=(
  D3,36,31,C,3,0,4,3.9287,1.4805,3.364,2.316
  D0,50,20,C,3,0,4,6.382,0.9708,3.505,-0.202
  F2,22,48,C,3,0,4,5.5191,2.877,5.223,1.519
  D5,33,59,C,3,0,4,1.935,3.7983,3.332,4.597
  D5,13,62,C,3,0,4,1.7812,3.3187,3.137,4.629
  C5,53,4,C,3,0,4,2.0239,1.0896,2.532,4.047
  F4,87,36,C,3,0,4,4.6839,5.8745,5.872,3.364
  D4,6,81,C,3,0,4,2.4285,1.9511,3.065,3.817
  H3,31,80,C,3,0,4,6.2057,6.6601,7.320,2.805
  F2,55,61,C,3,0,4,5.8283,3.0784,5.555,1.381
  D2,73,64,C,3,0,4,8.8219,0.8028,3.736,-2.649
  G0,6,82,C,3,0,4,7.9385,2.3825,6.062,-0.820
  C4,77,53,C,3,0,4,2.5819,1.2656,2.779,3.538
  F4,14,83,C,3,0,4,3.8136,5.8048,5.140,3.836
  E5,8,5,C,3,0,4,2.8554,4.2804,4.086,4.050
  F2,71,8,C,3,0,4,6.2919,2.9206,5.710,0.918
  D1,24,46,C,3,0,4,5.6081,0.9081,3.242,0.531
  C5,81,23,C,3,0,4,1.947,1.8387,2.813,4.231
  G1,18,10,C,3,0,4,6.603,3.2793,6.186,0.894
  E4,82,37,C,3,0,4,3.8561,4.3062,4.825,3.376
  E2,55,17,C,3,0,4,4.8989,2.4485,4.558,1.822
  H2,84,63,C,3,0,4,7.4578,5.0435,7.843,1.366
  E4,42,71,C,3,0,4,3.3307,4.2338,4.421,3.713
  G4,56,4,C,3,0,4,5.439,6.1884,6.568,3.047
  F1,55,99,C,3,0,4,6.9708,2.3716,5.555,0.004
  E2,67,43,C,3,0,4,8.8513,1.2674,4.674,-2.438
  F4,73,24,C,3,0,4,4.6359,5.4214,5.730,3.248
  D5,78,5,C,3,0,4,2.6399,3.6783,3.787,4.057
  D5,38,85,C,3,0,4,1.7941,4.8434,3.383,4.858
  H2,25,97,C,3,0,4,7.2343,4.2247,7.253,1.026
  G0,32,80,C,3,0,4,8.0661,2.5394,6.323,-0.810
  G2,94,53,C,3,0,4,6.7147,4.3634,6.950,1.463
  F2,82,42,C,3,0,4,5.8492,3.4653,5.830,1.579
  I3,68,2,C,3,0,4,7.7998,6.6404,8.681,1.975
  F3,88,77,C,3,0,4,5.0557,4.817,5.890,2.770
  D5,53,78,C,3,0,4,1.955,5.0597,3.534,4.788
  H3,50,83,C,3,0,4,6.3535,6.9551,7.508,2.832
  F0,88,60,C,3,0,4,7.6644,2.3499,5.882,-0.608
  F4,38,20,C,3,0,4,4.3934,4.8462,5.388,3.203
  D5,9,74,C,3,0,4,1.6692,3.501,3.099,4.744
)
{
  printf 'horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord,id\r\n'
  printf '%s\n' "${mesures[@]}" | awk -v n="$n" '
    { m[NR - 1] = $0 }
    END {
      for (i = 0; i < n; i++) {
        split(m[i % 40], f, ",")
        d = i % 10 == 0 ? "\"os, brûlé\"" : "tesson décoré"
        printf "2026-05-12T10:%02d:%02d+02:00,%s,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%08x-0000-4000-8000-%012x\r\n",
          int(i / 60) % 60, i % 60, f[1], int(i / 40) % 30000 + 1, f[2], f[3], d, f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], i, i
      }
    }'
} >"$dir/ESSAI.CSV"
echo "journal : $n objets, $(($(stat -c %s "$dir/ESSAI.CSV") / 1048576)) Mio"

mesurer() { # name command...
  local nom=$1
  shift
  /usr/bin/time -v -o "$dir/temps" "$@" >/dev/null 2>"$dir/erreurs" || { cat "$dir/erreurs" >&2; exit 1; }
  awk -v nom="$nom" -F': ' '
    /Elapsed \(wall clock\)/ { split($2, t, ":"); s = t[1] * 60 + t[2] }
    /Maximum resident set size/ { k = $2 }
    END { printf "%-34s %7.2f s %8.1f Mio\n", nom, s, k / 1024 }' "$dir/temps"
}

cd "$dir"
mesurer "zelmorin export geojson" sh -c "'$zelmorin' export --origin=652310.5,6862415.25 --azimuth=23.5 --epsg=2154 >sortie.geojson"
mesurer "zelmorin export csv" sh -c "'$zelmorin' export --format=csv --origin=652310.5,6862415.25 --azimuth=23.5 >sortie.csv"
mesurer "zelmorin export svg" sh -c "'$zelmorin' export --format=svg >sortie.svg"
rm -f sortie.*
mesurer "ogr2ogr CSV -> GeoJSON" ogr2ogr -f GeoJSON ogr.geojson ESSAI.CSV \
  -oo X_POSSIBLE_NAMES=est -oo Y_POSSIBLE_NAMES=nord -oo AUTODETECT_TYPE=YES
