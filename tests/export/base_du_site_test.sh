#!/usr/bin/env bash
# From two stations to one table of the site database, evening after
# evening: two journals (one with the id column, one from before it) in two
# directories, exported with --origin, --epsg and --station, loaded each
# evening as the README says (ogr2ogr into a staging table, then INSERT ...
# ON CONFLICT (id) DO NOTHING) into PostGIS in a throwaway cluster: evening
# 1, evening 2 with more finds, evening 2 again. Every find must be there
# exactly once, at coordinates computed here from its tape readings. A third
# station's journal has the context columns: its finds with a depth get a 3D
# point at the altitude --zero gives. Also: ogrinfo reads the GeoJSON (3D
# for the third station) and the CSV, rsvg-convert renders the plan and the
# section. A fifth station's journal has the columns of a change (F5): its
# finds corrected, measured again and withdrawn on the second evening take
# their latest values, a withdrawn one keeps its row, and a catch-up line
# for a record its journal holds whole counts once.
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
# Station 1's journal has the id column (built here by hand); station 2's
# is from before it, so its finds get ids derived from their lines.
entete='horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord'
mkdir "$dir/poste1" "$dir/poste2" "$dir/poste3" "$dir/poste4" "$dir/poste5"
soir1_poste1=(
  '2026-05-12T09:00:00+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a10'
  '2026-05-12T09:07:00+02:00,C6,1,72,4,"os, « brûlé » ""dit B""",C,3,0,4,1.2,3,2.720,5.040,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a11'
  '2026-05-12T09:14:00+02:00,G1,1,12,50,<silex & co>,C,3,0,4,6.875,3,6.125,0.500,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a12'
)
soir2_poste1=(
  "2026-05-13T09:02:00+02:00,D5,2,50,0,'=1+1,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a13"
  '2026-05-13T09:09:00+02:00,H2,1,25,0,perle,C,1,0,4,8.75,3,7.250,-3.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a14'
)
soir1_poste2=(
  '2026-05-12T10:02:00+02:00,K8,1,20,60,perle,H,5,0,6,4,8,10.200,7.600'
  '2026-05-12T10:09:00+02:00,F0,1,30,40,charbon,C,1,0,4,5.5,3,5.300,-0.400'
)
soir2_poste2=(
  '2026-05-13T10:02:00+02:00,K8,2,20,60,perle,H,5,0,6,4,8,10.200,7.600'
)
# Station 3 records the context (F4): two US at two depths, one find whose
# depth was not measured.
soir1_poste3=(
  '2026-05-12T11:00:00+02:00,D5,1,50,0,silex,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a30,1042,2,JD,0.42'
  '2026-05-12T11:05:00+02:00,C6,1,72,4,os,C,3,0,4,1.2,3,2.720,5.040,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a31,1043,1,'"'"'=MB,0.9'
  '2026-05-12T11:10:00+02:00,G1,1,12,50,charbon,C,3,0,4,6.875,3,6.125,0.500,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a32,1042,2,JD,'
)
soir2_poste3=(
  '2026-05-13T11:00:00+02:00,D5,2,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a33,1043,1,JD,-0.05'
)
# Station 5 mends its mistakes: D5 n° 3 measured again in its square, D5 n° 2
# measured again into E3 (its old label withdrawn), D5 n° 1's designation
# corrected; D5 n° 4 came back from ESSAI.QRD "sans mesures" before its
# whole line was written.
soir1_poste5=(
  '2026-05-12T12:00:00+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a51,1042,2,JD,0.3,,,'
  '2026-05-12T12:05:00+02:00,D5,2,6,53,os,C,3,0,4,1.81,2.89,3.060,4.533,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a52,1042,2,JD,0.3,,,'
  '2026-05-12T12:10:00+02:00,D5,3,26,54,silex,C,3,0,4,1.93,3.47,3.265,4.542,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a53,1042,2,JD,0.3,,,'
  ',D5,4,6,53,,,,,,,,,,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a5a,,,,,,,'
)
soir2_poste5=(
  '2026-05-12T12:15:00+02:00,D5,4,6,53,perle,C,3,0,4,1.81,2.89,3.060,4.533,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a54,1042,2,JD,0.3,,,'
  '2026-05-13T08:00:00+02:00,D5,3,35,22,silex,C,3,0,4,2.23,3.06,3.355,4.229,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a53,1042,2,JD,0.3,remesuré,branche mal lue,MB'
  '2026-05-13T08:05:00+02:00,E3,1,48,98,os,C,3,0,4,3.91,3.29,4.484,2.980,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a55,1042,2,JD,0.3,,,'
  '2026-05-13T08:05:00+02:00,D5,2,6,53,os,C,3,0,4,1.81,2.89,3.060,4.533,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a52,1042,2,JD,0.3,retiré,remesuré : devient E3 n° 1,MB'
  '2026-05-13T08:10:00+02:00,D5,1,50,0,tesson décoré,C,3,0,4,2.5,3,3.500,4.000,3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a51,1042,2,JD,0.3,corrigé,désignation,MB'
)
printf '%s\r\n' "$entete,id,us,decapage,fouilleur,profondeur,etat,motif,par" "${soir1_poste5[@]}" >"$dir/poste5/ESSAI.CSV"
printf '%s\r\n' "$entete,id" "${soir1_poste1[@]}" >"$dir/poste1/ESSAI.CSV"
printf '%s\r\n' "$entete,id,us,decapage,fouilleur,profondeur" "${soir1_poste3[@]}" >"$dir/poste3/ESSAI.CSV"
printf '%s\r\n' "$entete" "${soir1_poste2[@]}" >"$dir/poste2/ESSAI.CSV"
# Station 4's first morning: a journal with its header alone.
printf '%s\r\n' "$entete,id,us,decapage,fouilleur,profondeur" >"$dir/poste4/ESSAI.CSV"

# Where each station's grid lies in Lambert 93.
e1=652310.5 n1=6862415.25 a1=0
e2=652290 n2=6862400.75 a2=23.5
e3=652330 n3=6862430 a3=0 z3=112.5

"$zelmorin" -C "$dir/poste2" export --origin=$e2,$n2 --azimuth=$a2 --epsg=2154 --station=poste-2 \
  >"$dir/poste2.geojson"

# ---- ogrinfo and rsvg-convert
"$zelmorin" -C "$dir/poste4" export --origin=$e1,$n1 --epsg=2154 >"$dir/poste4.geojson" 2>/dev/null ||
  echec "un journal sans objet doit s'exporter"
ogrinfo -ro -al -so "$dir/poste4.geojson" >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le GeoJSON vide : $(cat "$dir/info")"
grep -q 'Feature Count: 0' "$dir/info" || echec "ogrinfo GeoJSON vide : $(cat "$dir/info")"

ogrinfo -ro -al -so "$dir/poste2.geojson" >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le GeoJSON : $(cat "$dir/info")"
grep -q 'Feature Count: 2' "$dir/info" || echec "ogrinfo GeoJSON : $(cat "$dir/info")"
grep -q 'ID\["EPSG",2154\]' "$dir/info" || echec "ogrinfo ne voit pas EPSG:2154 : $(cat "$dir/info")"

(cd "$dir/poste1" && "$zelmorin" export --format=csv --origin=$e1,$n1 --station=poste-1 >"$dir/poste1.csv")
ogrinfo -ro -al -oo X_POSSIBLE_NAMES=e -oo Y_POSSIBLE_NAMES=n -oo AUTODETECT_TYPE=YES "$dir/poste1.csv" \
  >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le CSV : $(cat "$dir/info")"
grep -q 'Feature Count: 3' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"
grep -q 'designation (String) = os, « brûlé » "dit B"' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"
grep -q 'id (String) = 3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a11' "$dir/info" || echec "ogrinfo CSV, id : $(cat "$dir/info")"
grep -q 'POINT (652314.0 6862419.25)' "$dir/info" || echec "ogrinfo CSV : $(cat "$dir/info")"

"$zelmorin" -C "$dir/poste3" export --origin=$e3,$n3 --epsg=2154 --zero=$z3 >"$dir/poste3.geojson"
ogrinfo -ro -al "$dir/poste3.geojson" >"$dir/info" 2>&1 || echec "ogrinfo ne lit pas le GeoJSON 3D : $(cat "$dir/info")"
grep -q 'Geometry: 3D Point' "$dir/info" || echec "ogrinfo n'y voit pas de points 3D : $(cat "$dir/info")"
grep -q 'POINT Z (652333.5 6862434.0 112.08)' "$dir/info" || echec "ogrinfo, cote : $(cat "$dir/info")"
grep -q 'POINT (652336.125 6862430.5)' "$dir/info" || echec "ogrinfo, objet sans profondeur : $(cat "$dir/info")"
grep -q 'fouilleur (String) = =MB' "$dir/info" || echec "ogrinfo, fouilleur : $(cat "$dir/info")"

"$zelmorin" -C "$dir/poste3" export --format=coupe --zero=$z3 >"$dir/coupe.svg" || echec "export de la coupe"
rsvg-convert -f png -o "$dir/coupe.png" "$dir/coupe.svg" || echec "rsvg-convert ne rend pas la coupe"
[ "$(head -c 4 "$dir/coupe.png" | od -An -c | tr -d ' ')" = '211PNG' ] || echec "le rendu de la coupe n'est pas un PNG"

(cd "$dir/poste1" && "$zelmorin" export --format=svg --azimuth=12 >"$dir/plan.svg")
rsvg-convert -f png -o "$dir/plan.png" "$dir/plan.svg" || echec "rsvg-convert ne rend pas le plan"
[ "$(head -c 4 "$dir/plan.png" | od -An -c | tr -d ' ')" = '211PNG' ] || echec "le rendu du plan n'est pas un PNG"

# ---- The site database
postgres "$pgbin/initdb" -D "$dir/pg" -A trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 ||
  echec "initdb : $(cat "$dir/initdb.log")"
postgres "$pgbin/pg_ctl" -D "$dir/pg" -l "$dir/pg.log" -w \
  -o "-k $dir -p $port -c listen_addresses=''" start >/dev/null || echec "pg_ctl : $(cat "$dir/pg.log")"
utilisateur=$(postgres id -un)
base="PG:host=$dir port=$port dbname=site user=$utilisateur"
sql() { "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p $port -U "$utilisateur" -At -F '|' "$@"; }
sql -d postgres -c 'CREATE DATABASE site'
sql -d site -c 'CREATE EXTENSION postgis'

# The README's commands, word for word: the season's table, keyed on id,
# every find's place in geom, and in geom3d the 3D point of a find whose
# depth was measured...
sql -d site -c 'CREATE TABLE objets (id uuid PRIMARY KEY, station text, horodatage text, carre text,
  numero integer, x integer, y integer, designation text, lettre_origine text, chiffre_origine integer,
  point_depart float8, point_fin float8, diagonale float8, branche float8, est float8, nord float8,
  us text, decapage text, fouilleur text, profondeur float8, etat text, motif text, par text,
  geom geometry(Point, 2154), geom3d geometry(PointZ, 2154))'
# ... and each evening, each station's whole journal through a staging table
# (a journal from before the context columns gives them empty).
charger() { # directory station E0 N0 azimuth [--zero=ALT]
  "$zelmorin" -C "$1" export --historique --origin=$3,$4 --azimuth=$5 --epsg=2154 --station=$2 ${6:-} >"$dir/$2.geojson" \
    2>>"$dir/export.log" ||
    echec "export $2"
  ogr2ogr -overwrite -f PostgreSQL "$base" "$dir/$2.geojson" -nln arrivee -lco GEOMETRY_NAME=geom \
    -oo DATE_AS_STRING=YES || echec "ogr2ogr $2"
  sql -d site -q -1 -v ON_ERROR_STOP=1 -c 'SET client_min_messages = warning' \
    -c 'ALTER TABLE arrivee ADD COLUMN IF NOT EXISTS id text, ADD COLUMN IF NOT EXISTS station text,
        ADD COLUMN IF NOT EXISTS horodatage text, ADD COLUMN IF NOT EXISTS carre text,
        ADD COLUMN IF NOT EXISTS numero integer, ADD COLUMN IF NOT EXISTS x integer, ADD COLUMN IF NOT EXISTS y integer,
        ADD COLUMN IF NOT EXISTS designation text, ADD COLUMN IF NOT EXISTS lettre_origine text,
        ADD COLUMN IF NOT EXISTS chiffre_origine integer, ADD COLUMN IF NOT EXISTS point_depart float8,
        ADD COLUMN IF NOT EXISTS point_fin float8, ADD COLUMN IF NOT EXISTS diagonale float8,
        ADD COLUMN IF NOT EXISTS branche float8, ADD COLUMN IF NOT EXISTS est float8, ADD COLUMN IF NOT EXISTS nord float8,
        ADD COLUMN IF NOT EXISTS us text, ADD COLUMN IF NOT EXISTS decapage text,
        ADD COLUMN IF NOT EXISTS fouilleur text, ADD COLUMN IF NOT EXISTS profondeur float8,
        ADD COLUMN IF NOT EXISTS etat text, ADD COLUMN IF NOT EXISTS motif text, ADD COLUMN IF NOT EXISTS par text,
        ADD COLUMN IF NOT EXISTS ligne integer, ADD COLUMN IF NOT EXISTS actuel boolean' \
    -c 'DELETE FROM objets WHERE id IN (SELECT id::uuid FROM arrivee WHERE actuel)' \
    -c 'INSERT INTO objets (id, station, horodatage, carre, numero, x, y, designation, lettre_origine,
      chiffre_origine, point_depart, point_fin, diagonale, branche, est, nord, us, decapage, fouilleur,
      profondeur, etat, motif, par, geom, geom3d)
    SELECT DISTINCT ON (id) id::uuid, station, horodatage, carre, numero, x, y, designation, lettre_origine,
      chiffre_origine, point_depart, point_fin, diagonale, branche, est, nord, us, decapage, fouilleur,
      profondeur::float8, etat, motif, par, ST_Force2D(geom), CASE WHEN profondeur IS NOT NULL THEN ST_Force3D(geom) END
    FROM arrivee WHERE actuel ORDER BY id, ligne DESC'
}
soiree() {
  charger "$dir/poste1" poste-1 $e1 $n1 $a1
  charger "$dir/poste2" poste-2 $e2 $n2 $a2
  charger "$dir/poste3" poste-3 $e3 $n3 $a3 --zero=$z3
  charger "$dir/poste4" poste-4 $e1 $n1 $a1
  charger "$dir/poste5" poste-5 $e1 $n1 $a1
}

# World coordinates computed here from the tape readings (the similar
# triangles of the diagonal), then E = E0 + est cos a + nord sin a,
# N = N0 - est sin a + nord cos a. Fields are counted from the line's end,
# past the designation, which may hold commas: k is 1 with the id column.
attendus() { # journal station E0 N0 azimuth k
  awk -F, -v st="$2" -v e0="$3" -v n0="$4" -v a="$5" -v k="$6" 'NR > 1 {
    sub(/\r$/, ""); r = a * atan2(0, -1) / 180
    l = $(NF - 7 - k); ch = $(NF - 6 - k); d = $(NF - 4 - k) - $(NF - 5 - k); o = $(NF - 3 - k); b = $(NF - 2 - k)
    D = sqrt(d * d + b * b); x = b * o / D
    if (o < D) { nord = ch - 1 + d - d * o / D } else { nord = ch - 1 - (d * o / D - d) }
    est = index("ABCDEFGHIJKLMNOPQRSTUVWXYZ", l) - 1 + x
    printf "%s|%s|%s|%.4f|%.4f\n", st, $2, $3, e0 + est * cos(r) + nord * sin(r), n0 - est * sin(r) + nord * cos(r)
  }' "$1"
}
verifier() { # evening count
  {
    attendus "$dir/poste1/ESSAI.CSV" poste-1 $e1 $n1 $a1 1
    attendus "$dir/poste2/ESSAI.CSV" poste-2 $e2 $n2 $a2 0
    attendus "$dir/poste3/ESSAI.CSV" poste-3 $e3 $n3 $a3 5
  } | sort >"$dir/attendus"
  sql -d site -c "SELECT station, carre, numero, ST_X(geom), ST_Y(geom) FROM objets WHERE station <> 'poste-5'
    ORDER BY station, carre, numero" | sort >"$dir/lus"
  [ "$(wc -l <"$dir/lus")" -eq "$2" ] || echec "$1 : $2 objets attendus, lus : $(cat "$dir/lus")"
  [ "$(sql -d site -c "SELECT count(DISTINCT id) FROM objets WHERE station <> 'poste-5'")" -eq "$2" ] ||
    echec "$1 : identifiants en double"
  # The export rounds to the millimetre; allow for that and no more.
  paste -d '|' "$dir/attendus" "$dir/lus" | awk -F'|' '
    function abs(v) { return v < 0 ? -v : v }
    $1 != $6 || $2 != $7 || $3 != $8 || abs($4 - $9) > 0.0005001 || abs($5 - $10) > 0.0005001 { print "attendu " $1, $2, $3, $4, $5 " ; lu " $6, $7, $8, $9, $10; mauvais = 1 }
    END { exit mauvais }' || echec "$1 : coordonnées dans PostGIS"
}

# The load says nothing but its errors, an empty day's included.
(soiree) >"$dir/soir.log" 2>&1 || echec "$(cat "$dir/soir.log")"
[ ! -s "$dir/soir.log" ] || echec "le chargement du soir parle : $(cat "$dir/soir.log")"
verifier "premier soir" 8
cinquieme() { sql -d site -c "SELECT carre, numero, x, y, designation, etat, motif, par, horodatage, ST_AsText(geom)
  FROM objets WHERE station = 'poste-5' ORDER BY carre, numero"; }
[ "$(cinquieme)" = "D5|1|50|0|tesson||||2026-05-12T12:00:00+02:00|POINT(652314 6862419.25)
D5|2|6|53|os||||2026-05-12T12:05:00+02:00|POINT(652313.56 6862419.783)
D5|3|26|54|silex||||2026-05-12T12:10:00+02:00|POINT(652313.765 6862419.792)" ] || echec "poste 5, premier soir : $(cinquieme)"
printf '%s\r\n' "${soir2_poste5[@]}" >>"$dir/poste5/ESSAI.CSV"
printf '%s\r\n' "${soir2_poste1[@]}" >>"$dir/poste1/ESSAI.CSV"
printf '%s\r\n' "${soir2_poste2[@]}" >>"$dir/poste2/ESSAI.CSV"
printf '%s\r\n' "${soir2_poste3[@]}" >>"$dir/poste3/ESSAI.CSV"
soiree
verifier "deuxième soir" 12
# Each find its latest line; the withdrawn one keeps its row, with why, who
# and when; D5 n° 4 once, with its readings.
attendu5="D5|1|50|0|tesson décoré|corrigé|désignation|MB|2026-05-13T08:10:00+02:00|POINT(652314 6862419.25)
D5|2|6|53|os|retiré|remesuré : devient E3 n° 1|MB|2026-05-13T08:05:00+02:00|POINT(652313.56 6862419.783)
D5|3|35|22|silex|remesuré|branche mal lue|MB|2026-05-13T08:00:00+02:00|POINT(652313.855 6862419.479)
D5|4|6|53|perle||||2026-05-12T12:15:00+02:00|POINT(652313.56 6862419.783)
E3|1|48|98|os||||2026-05-13T08:05:00+02:00|POINT(652314.984 6862418.23)"
[ "$(cinquieme)" = "$attendu5" ] || echec "poste 5, deuxième soir : $(cinquieme)"
grep -q "ligne 5 sans mesures (ajoutée d'après ESSAI.QRD) fondue dans la ligne 6" "$dir/export.log" ||
  echec "la fusion de D5 n° 4 n'est pas dite : $(cat "$dir/export.log")"
tout() { sql -d site -c "SELECT o::text FROM objets o ORDER BY id"; }
avant=$(tout)
soiree
verifier "deuxième soir chargé encore" 12
[ "$(tout)" = "$avant" ] || echec "charger encore les mêmes journaux change la table"
# The labels held twice, a withdrawn find's among them (the README's query).
[ "$(sql -d site -At -c "SELECT carre, numero, string_agg(station || coalesce(' (' || nullif(etat, '') || ')', ''), ', ' ORDER BY station)
  FROM objets GROUP BY carre, numero HAVING count(*) > 1 ORDER BY carre, numero")" = "C6|1|poste-1, poste-3
D5|1|poste-1, poste-3, poste-5 (corrigé)
D5|2|poste-1, poste-3, poste-5 (retiré)
G1|1|poste-1, poste-3" ] || echec "étiquettes tenues deux fois"

# The 3D points: only the finds with a depth, at the zero's altitude minus it.
[ "$(sql -d site -c "SELECT carre, numero, us, ST_NDims(geom3d), ST_Z(geom3d) FROM objets
    WHERE geom3d IS NOT NULL AND station <> 'poste-5' ORDER BY carre, numero")" = "C6|1|1043|3|111.6
D5|1|1042|3|112.08
D5|2|1043|3|112.55" ] || echec "points 3D : $(sql -d site -c 'SELECT carre, numero, ST_AsText(geom3d) FROM objets')"
[ "$(sql -d site -c "SELECT fouilleur FROM objets WHERE carre = 'C6' AND station = 'poste-3'")" = '=MB' ] ||
  echec "fouilleur altéré"
[ "$(sql -d site -c "SELECT count(*) FROM objets WHERE us IS NULL AND profondeur IS NULL")" = 8 ] ||
  echec "les anciens journaux doivent donner un contexte vide"

[ "$(sql -d site -c 'SELECT DISTINCT ST_SRID(geom) FROM objets')" = 2154 ] || echec "SRID 2154 attendu"
[ "$(sql -d site -c "SELECT designation FROM objets WHERE carre = 'C6' AND station = 'poste-1'")" = 'os, « brûlé » "dit B"' ] ||
  echec "désignation altérée"
[ "$(sql -d site -c "SELECT designation FROM objets WHERE carre = 'D5' AND numero = 2 AND station = 'poste-1'")" = '=1+1' ] ||
  echec "désignation en formule altérée"
[ "$(sql -d site -c "SELECT id FROM objets WHERE carre = 'C6' AND station = 'poste-1'")" = 3f1c0a52-9d41-4e7b-8a6c-0b2d4f6e8a11 ] ||
  echec "identifiant du journal perdu"

echo "base du site : 4 postes, 3 soirs, 12 objets une fois chacun, 5 objets corrigés, remesurés, retirés, EPSG:2154, coordonnées au millimètre, 3 points 3D"
