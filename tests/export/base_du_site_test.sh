#!/usr/bin/env bash
# From two stations to one table of the site database: two journals recorded
# in two directories, exported with --origin, --epsg and --station, loaded by
# ogr2ogr -append into PostGIS in a throwaway cluster, and every find checked
# against coordinates computed here from the journals. Also: ogrinfo reads
# the GeoJSON and the CSV, rsvg-convert renders the SVG.
#
#   base_du_site_test.sh ZELMORIN
# Exits 77 (skipped) when a tool is missing; ./build.sh test installs them.
set -euo pipefail

zelmorin=$1
pgbin=/usr/lib/postgresql/15/bin

manque=()
for outil in ogr2ogr ogrinfo rsvg-convert runuser; do
  command -v "$outil" >/dev/null || manque+=("$outil")
done
for outil in initdb pg_ctl psql; do
  [ -x "$pgbin/$outil" ] || manque+=("$pgbin/$outil")
done
[ -f /usr/share/postgresql/15/extension/postgis.control ] || manque+=("PostGIS pour PostgreSQL 15")
if ((${#manque[@]})); then
  echo "test ignoré, il manque : ${manque[*]} (./build.sh test les installe)"
  exit 77
fi

# The socket lives in this directory: its path must stay short.
dir=$(mktemp -d /tmp/zelmorin-site.XXXXXX)
port=54329
# PostgreSQL refuses to run as root: the cluster belongs to nobody then.
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$dir"
  postgres() { runuser -u nobody -- "$@"; }
else
  postgres() { "$@"; }
fi
arreter() {
  if [ -f "$dir/pg/postmaster.pid" ]; then
    postgres "$pgbin/pg_ctl" -D "$dir/pg" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap arreter EXIT

echec() {
  echo "ÉCHEC : $*" >&2
  exit 1
}

# ---- Two stations, two directories, two journals (CR LF, as recorded).
entete='horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord'
mkdir "$dir/poste1" "$dir/poste2"
printf '%s\r\n' "$entete" \
  '2026-05-12T09:00:00+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000' \
  '2026-05-12T09:07:00+02:00,C6,1,72,4,"os, « brûlé » ""dit B""",C,3,0,4,1.2,3,2.720,5.040' \
  '2026-05-12T09:14:00+02:00,G1,1,12,50,<silex & co>,C,3,0,4,6.875,3,6.125,0.500' \
  >"$dir/poste1/ESSAI.CSV"
printf '%s\r\n' "$entete" \
  '2026-05-12T10:02:00+02:00,K8,1,20,60,perle,H,5,0,6,4,8,10.200,7.600' \
  '2026-05-12T10:09:00+02:00,F1,1,30,40,charbon,C,1,0,4,5.5,3,5.300,-0.400' \
  >"$dir/poste2/ESSAI.CSV"

# Where each station's grid lies in Lambert 93.
e1=652310.5 n1=6862415.25 a1=0
e2=652290 n2=6862400.75 a2=23.5

"$zelmorin" -C "$dir/poste1" export --origin=$e1,$n1 --epsg=2154 --station=poste-1 >"$dir/poste1.geojson"
"$zelmorin" -C "$dir/poste2" export --origin=$e2,$n2 --azimuth=$a2 --epsg=2154 --station=poste-2 \
  >"$dir/poste2.geojson"

# ---- ogrinfo and rsvg-convert
ogrinfo -ro -al -so "$dir/poste2.geojson" >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le GeoJSON : $(cat "$dir/info")"
grep -q 'Feature Count: 2' "$dir/info" || echec "ogrinfo GeoJSON : $(cat "$dir/info")"
grep -q 'ID\["EPSG",2154\]' "$dir/info" || echec "ogrinfo ne voit pas EPSG:2154 : $(cat "$dir/info")"

(cd "$dir/poste1" && "$zelmorin" export --format=csv --origin=$e1,$n1 --station=poste-1 >"$dir/poste1.csv")
ogrinfo -ro -al -oo X_POSSIBLE_NAMES=e -oo Y_POSSIBLE_NAMES=n -oo AUTODETECT_TYPE=YES "$dir/poste1.csv" \
  >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le CSV : $(cat "$dir/info")"
grep -q 'Feature Count: 3' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"
grep -q 'designation (String) = os, « brûlé » "dit B"' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"
grep -q 'POINT (652314.0 6862419.25)' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"

(cd "$dir/poste1" && "$zelmorin" export --format=svg --azimuth=12 >"$dir/plan.svg")
rsvg-convert -f png -o "$dir/plan.png" "$dir/plan.svg" || echec "rsvg-convert ne rend pas le plan"
[ "$(head -c 4 "$dir/plan.png" | od -An -c | tr -d ' ')" = '211PNG' ] || echec "le rendu du plan n'est pas un PNG"

# ---- The site database
postgres "$pgbin/initdb" -D "$dir/pg" -A trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 ||
  echec "initdb : $(cat "$dir/initdb.log")"
postgres "$pgbin/pg_ctl" -D "$dir/pg" -l "$dir/pg.log" -w \
  -o "-k $dir -p $port -c listen_addresses=''" start >/dev/null || echec "pg_ctl : $(cat "$dir/pg.log")"
utilisateur=$(postgres id -un)
sql() { "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p $port -U "$utilisateur" -At -F '|' "$@"; }
sql -d postgres -c 'CREATE DATABASE site'
sql -d site -c 'CREATE EXTENSION postgis'

# The first load creates the table, the second appends to it.
for poste in poste1 poste2; do
  creation=()
  [ $poste = poste1 ] && creation=(-lco GEOMETRY_NAME=geom)
  ogr2ogr -append -f PostgreSQL "PG:host=$dir port=$port dbname=site user=$utilisateur" \
    "$dir/$poste.geojson" -nln objets "${creation[@]}" || echec "ogr2ogr $poste"
done

[ "$(sql -d site -c 'SELECT count(*) FROM objets')" = 5 ] || echec "5 objets attendus"
[ "$(sql -d site -c 'SELECT DISTINCT ST_SRID(geom) FROM objets')" = 2154 ] || echec "SRID 2154 attendu"
[ "$(sql -d site -c "SELECT designation FROM objets WHERE carre = 'C6'")" = 'os, « brûlé » "dit B"' ] ||
  echec "désignation altérée"

# World coordinates computed here, from the journals' est and nord (the last
# two columns): E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a.
attendus() { # journal station E0 N0 azimuth
  awk -F, -v st="$2" -v e0="$3" -v n0="$4" -v a="$5" 'NR > 1 {
    sub(/\r$/, ""); r = a * atan2(0, -1) / 180
    printf "%s|%s|%s|%.3f|%.3f\n", st, $2, $3, e0 + $(NF-1) * cos(r) + $NF * sin(r), n0 - $(NF-1) * sin(r) + $NF * cos(r)
  }' "$1"
}
{
  attendus "$dir/poste1/ESSAI.CSV" poste-1 $e1 $n1 $a1
  attendus "$dir/poste2/ESSAI.CSV" poste-2 $e2 $n2 $a2
} >"$dir/attendus"
sql -d site -c "SELECT station, carre, numero, ST_X(geom), ST_Y(geom) FROM objets ORDER BY station, horodatage" \
  >"$dir/lus"
# The export rounds to the millimetre; allow for that and no more.
paste -d '|' "$dir/attendus" "$dir/lus" | awk -F'|' '
  function abs(v) { return v < 0 ? -v : v }
  $1 != $6 || $2 != $7 || $3 != $8 || abs($4 - $9) > 0.0006 || abs($5 - $10) > 0.0006 { print "attendu " $1, $2, $3, $4, $5 " ; lu " $6, $7, $8, $9, $10; mauvais = 1 }
  END { exit mauvais }' || echec "coordonnées dans PostGIS"
[ "$(wc -l <"$dir/lus")" -eq 5 ] || echec "lignes lues : $(cat "$dir/lus")"

echo "base du site : 2 postes, 5 objets, EPSG:2154, coordonnées au millimètre"
