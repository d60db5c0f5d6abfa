#!/usr/bin/env bash
# `zelmorin export --format=tableur` as a French spreadsheet reads it:
# the bytes (a byte order mark, ";", decimal commas, CR LF), then the cells
# LibreOffice makes of it in a French locale, through a headless
# conversion to a flat OpenDocument spreadsheet: accents whole, numbers as
# numbers, texts as texts, and a text that looks like a formula, or like a
# number, still a text.
#
#   tableur_test.sh ZELMORIN
# Exits 77 (skipped) when LibreOffice Calc is missing; ./build.sh test installs it.
set -euo pipefail

zelmorin=$(realpath "$1")
if ! command -v soffice >/dev/null; then
  echo "test ignoré, il manque : soffice (LibreOffice Calc ; ./build.sh test l'installe)"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
{
  printf 'horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord,id\r\n'
  printf '2026-05-12T09:14:00+02:00,D4,1,49,28,os brûlé,C,3,0,4,3.1,2.2,3.494,3.284,eb5d47ad-6e4a-480a-89e6-28902e058795\r\n'
  printf '2026-05-12T09:15:00+02:00,D5,1,50,0,"'"'"'=HYPERLINK(""x"");cœur",C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c05b\r\n'
  printf '2026-05-12T09:16:00+02:00,D5,2,50,0,007,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c05c\r\n'
  printf ',D5,3,40,12,,,,,,,,,,5500954b-2b78-4d66-b6c1-cc9436b5c05d\r\n'
  printf '2026-05-12T09:17:00+02:00,D5,4,50,0,vrai,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c05e\r\n'
  printf '2026-05-12T09:18:00+02:00,D5,5,50,0,(3),C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c05f\r\n'
  printf '2026-05-12T09:19:00+02:00,D5,6,50,0,€5,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c060\r\n'
} >ESSAI.CSV
"$zelmorin" export --format=tableur --origin=652310.5,6862415.25 --epsg=2154 --station=poste-1 >objets.csv 2>erreurs

echec=0
attendre() {  # what, expected, got
  if [ "$2" != "$3" ]; then
    printf 'ÉCHEC %s\n  attendu : %s\n  obtenu  : %s\n' "$1" "$2" "$3"
    echec=1
  fi
}
attendre "octets de tête" "efbbbf686f726f" "$(head -c 7 objets.csv | od -An -tx1 | tr -d ' \n')"
attendre "lignes en CR LF" 8 "$(grep -c $'\r$' objets.csv)"
attendre "première ligne d'objet" \
  $'2026-05-12T09:14:00+02:00;D4;1;49;28;os brûlé;C;3;0;4;3,1;2,2;3,494;3,284;eb5d47ad-6e4a-480a-89e6-28902e058795;poste-1;652313,994;6862418,534\r' \
  "$(sed -n 2p objets.csv)"

# The filter options of a French double-click: ";" and '"', UTF-8, first
# line 1, French (1036); formulas evaluated, as Calc does by default.
HOME=$dir soffice --headless --convert-to fods \
  --infilter='Text - txt - csv (StarCalc):59,34,76,1,,1036' --outdir "$dir" objets.csv >/dev/null 2>&1
[ -s objets.fods ] || { echo "ÉCHEC : LibreOffice n'a rien converti"; exit 1; }

# One line per cell: its row, its type, its value and its text.
cellules() {
  awk '
    /<table:table-row/ { ligne++; colonne = 0 }
    /<table:table-cell/ {
      n = 1; if (match($0, /number-columns-repeated="[0-9]+"/)) n = substr($0, RSTART + 25, RLENGTH - 26) + 0
      type = ""; if (match($0, /office:value-type="[a-z]+"/)) type = substr($0, RSTART + 19, RLENGTH - 20)
      valeur = ""; if (match($0, / office:value="[^"]*"/)) valeur = substr($0, RSTART + 15, RLENGTH - 16)
      formule = ($0 ~ /table:formula=/) ? "formule" : ""
      texte = ""
      if ($0 !~ /\/>/) { getline suite; if (match(suite, /<text:p>.*<\/text:p>/)) texte = substr(suite, RSTART + 8, RLENGTH - 17) }
      for (k = 0; k < n && colonne < 18; k++) { colonne++; print ligne ":" colonne "|" type "|" valeur "|" texte formule }
    }' objets.fods
}
cellules >cellules.txt
cellule() { sed -n "s/^$1|//p" cellules.txt; }
attendre "désignation accentuée" "string||os brûlé" "$(cellule 2:6)"
attendre "numéro" "float|1|1" "$(cellule 2:3)"
attendre "mesure à virgule" "float|3.1|3.1" "$(cellule 2:11)"
attendre "est à virgule" "float|3.494|3.494" "$(cellule 2:13)"
attendre "E dans le monde" "float|652313.994|652313.994" "$(cellule 2:17)"
attendre "horodatage, un texte" "string||2026-05-12T09:14:00+02:00" "$(cellule 2:1)"
attendre "identifiant, un texte" "string||eb5d47ad-6e4a-480a-89e6-28902e058795" "$(cellule 2:15)"
# A formula-looking text stays a text, with an invisible word joiner before it.
attendre "formule gardée" $'string||\xe2\x81\xa0=HYPERLINK(&quot;x&quot;);cœur' "$(cellule 3:6)"
attendre "texte en chiffres gardé" $'string||\xe2\x81\xa0007' "$(cellule 4:6)"
attendre "objet sans mesures, sans coordonnées" "||" "$(cellule 5:17)"
attendre "vrai, un texte" $'string||\xe2\x81\xa0vrai' "$(cellule 6:6)"
attendre "(3), un texte" $'string||\xe2\x81\xa0(3)' "$(cellule 7:6)"
attendre "€5, un texte" $'string||\xe2\x81\xa0€5' "$(cellule 8:6)"
if grep -q 'table:formula=' objets.fods; then
  echo "ÉCHEC : LibreOffice a trouvé une formule"
  echec=1
fi

# The first morning: the header row alone, which LibreOffice reads too.
mkdir vide
printf 'horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord,id\r\n' >vide/ESSAI.CSV
"$zelmorin" -C vide export --format=tableur --station=poste-1 >vide/objets.csv 2>/dev/null ||
  { echo "ÉCHEC : un journal sans objet doit s'exporter"; exit 1; }
HOME=$dir soffice --headless --convert-to ods \
  --infilter='Text - txt - csv (StarCalc):59,34,76,1,,1036' --outdir "$dir/vide" vide/objets.csv >/dev/null 2>&1
[ -s vide/objets.ods ] || { echo "ÉCHEC : LibreOffice n'a pas converti le tableau vide"; exit 1; }
attendre "tableau vide, ses en-têtes" \
  $'\xef\xbb\xbfhorodatage;carre;numero;x;y;designation;lettre_origine;chiffre_origine;point_depart;point_fin;diagonale;branche;est;nord;id;station;e;n\r' \
  "$(cat vide/objets.csv)"
[ "$echec" -eq 0 ] || { cat cellules.txt; exit 1; }
echo "tableur relu par LibreOffice : $(wc -l <cellules.txt) cellules relues"
