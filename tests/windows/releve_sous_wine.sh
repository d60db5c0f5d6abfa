#!/usr/bin/env bash
# zelmorin.exe under Wine in a tmux pane, from key to file: the menu, the
# walkthrough's find (origin C3, baseline 0 to 4, diagonal 2.5, leg 3:
# D5, number 1, X 50, Y 0); while it runs another console reads both files
# with type, and another program (TENIR.exe) holds the journal as a
# spreadsheet would while a second find is recorded, then lets it go before
# a third; the same program holding the record file's lock while a find
# waits, which Esc gives up; Esc, the context (F4, depth measured) and a fourth find with its
# depth typed with a comma, a fifth with its leg misread measured again
# into its right square (F5), Shift+F10 with status 0, then ESSAI.QRD and
# ESSAI.CSV byte for byte, and the section of the day. The season's folder
# is given with -C as a Windows path whose name Windows' ANSI code page
# cannot hold. Before that, the command line alone: --version, --help (on
# the console too), a -C folder that is not there, and the export without
# its journal.
#   releve_sous_wine.sh ZELMORIN.exe TENIR.exe
# Skipped (77) without tmux or wine.
set -uo pipefail
programme=$1
tenir=$2
command -v tmux >/dev/null && command -v wine >/dev/null || exit 77

source "$(dirname "${BASH_SOURCE[0]}")/wine_tmux.sh"
# The Windows name of a Linux path, through the drive Wine maps to /.
windows() { printf 'Z:%s' "${1//\//\\}"; }

# --- the command line alone (standard output is a pipe here: CR LF) ---------
version=$(sous_wine "$programme" --version 2>&1 | tr -d '\r')
[ "$version" = "zelmorin 2.00" ] || echec "--version : « $version »"
aide=$(sous_wine "$programme" --help 2>&1 | tr -d '\r')
[ "$(head -n 1 <<<"$aide")" = "Usage : zelmorin [-C DOSSIER] [--first-number=N] [--help] [--version]" ] ||
  echec "--help : « $(head -n 1 <<<"$aide") »"
grep -qF "  -C, --directory=DOSSIER  travailler dans DOSSIER (le dossier de la campagne)" <<<"$aide" ||
  echec "--help sans ses accents : $aide"
absent=$(windows "$dossier/Κνωσός été/absent")
sortie=$(sous_wine "$programme" -C "$absent" 2>&1 | tr -d '\r')
statut=${PIPESTATUS[0]}
[ "$statut" = 1 ] || echec "-C vers un dossier absent : statut $statut"
# In lines of 80 columns, broken between words.
[ "$(tr '\n' ' ' <<<"$sortie" | sed 's/ *$//')" = "zelmorin : impossible d'entrer dans le dossier « $absent » : il n'existe pas." ] ||
  echec "-C vers un dossier absent : « $sortie »"
sortie=$(sous_wine "$programme" -C "$(windows "$dossier")" export 2>&1 | tr -d '\r')
statut=${PIPESTATUS[0]}
[ "$statut" = 1 ] && [ "$sortie" = "zelmorin export : impossible de lire le journal « ESSAI.CSV » : fichier introuvable." ] ||
  echec "export sans journal : statut $statut, « $sortie »"

# On the console itself, the help's accents as characters, not as their bytes.
t new-session -d -s essai -x 100 -y 30 "wine '$programme' --help; sleep 30"
attendre 100 montre "Place chaque objet d'une fouille dans son carré à partir de deux mesures au" ||
  echec "l'aide n'a pas ses accents sur la console"
t kill-server

# Alone on its console, as from Explorer or a shortcut (under Wine in tmux,
# no other Windows program shares it): a failed start waits for a key, so
# that the window does not close on its message. A key the console bridge
# never passed on means a new start.
ferme=false
for essai in 1 2 3 4 5; do
  rm -f "$dossier/statut"
  t kill-server 2>/dev/null
  t new-session -d -s essai -x 100 -y 30 "wine '$programme' -C '$absent'; echo \$? > '$dossier/statut'; sleep 30"
  attendre 100 montre "Une touche pour fermer la fenêtre." || echec "l'erreur du démarrage n'attend pas de touche"
  montre "impossible d'entrer dans le dossier" || echec "l'erreur du démarrage n'est pas à l'écran"
  sleep 1
  [ -s "$dossier/statut" ] && echec "la fenêtre se ferme sans attendre de touche"
  t send-keys -t essai x
  if attendre 50 test -s "$dossier/statut"; then
    ferme=true
    break
  fi
  echo "essai $essai : la touche ne parvient pas au programme, nouvel essai" >&2
done
$ferme || echec "aucune touche ne ferme la fenêtre de l'erreur du démarrage"
[ "$(cat "$dossier/statut")" = 1 ] || echec "l'erreur du démarrage : statut $(cat "$dossier/statut") au lieu de 1"
t kill-server

# --- the walkthrough in the console ------------------------------------------
saison="$dossier/Κνωσός été/2026"
mkdir -p "$saison"
printf '%s' "$(windows "$saison")" >"$dossier/chemin"

# Wine's console bridge sometimes starts deaf to the terminal: a key that
# never shows its dialogue means a new start, in a folder left empty.
# Seen about one start in two with the whole program.
demarre=false
for essai in 1 2 3 4 5 6 7 8; do
  rm -f "$dossier/statut" "$saison"/ESSAI.*
  t kill-server 2>/dev/null
  t new-session -d -s essai -x 100 -y 30 \
    "cd '$dossier' && wine '$programme' -C \"\$(cat chemin)\"; echo \$? > statut; sleep 30"
  if attendre 100 montre "[F3] - Calculs du carré"; then
    sleep 0.5
    t send-keys -t essai F1
    if attendre 20 montre "Entrez la lettre de départ"; then
      demarre=true
      break
    fi
  fi
  echo "démarrage $essai : la console de Wine ne montre pas le menu ou ne lit pas le terminal, nouvel essai" >&2
done
$demarre || echec "le menu ne vient pas, ou aucune touche ne parvient au programme"

# One line, then what must show before the next.
taper() {
  t send-keys -t essai -l "$1"
  t send-keys -t essai Enter
  attendre 50 montre "$2" || echec "après « $1 », « $2 » n'est pas à l'écran"
}
taper C "Entrez le chiffre de départ"
taper 3 "[F3] - Calculs du carré"
t send-keys -t essai F2
attendre 50 montre "Point de départ sur l'axe" || echec "F2 ne montre pas sa question"
taper 0 "Point de  fin  sur  l'axe"
taper 4 "Distance entre les points :  4 m."
t send-keys -t essai x
attendre 50 montre "[F3] - Calculs du carré" || echec "une touche ne ramène pas au menu"
t send-keys -t essai F3
attendre 50 montre "Distance de l'objet" || echec "F3 ne montre pas sa question"
taper 2.5 "Distance sur l'axe des axis"
taper 3 "Désignation"
# Letters code page 437 lacks: shown close, kept whole in the journal.
taper "cœur À Ê’€" "[ESC] - Sortie / Autre touche pour continuer"
for motif in "CARRE : D5" "Numéro : 1" "Coordonnée X : 50" "Coordonnée Y : 0" "Désignation : coeur A E'EUR"; do
  montre "$motif" || echec "« $motif » n'est pas sur le panneau"
done

# --- the files while it runs ---------------------------------------------------
# Another console reads both (type lets nobody write while it reads).
qrd=$(cd "$saison" && sous_wine cmd /c type ESSAI.QRD 2>&1)
[ "$qrd" = $'  1,\t 50,\t  0,\t    D5\r' ] || echec "type ESSAI.QRD pendant le relevé : « $qrd »"
csv=$(cd "$saison" && sous_wine cmd /c type ESSAI.CSV 2>&1 | tr -d '\r')
grep -q ',D5,1,50,0,c' <<<"$csv" || echec "type ESSAI.CSV pendant le relevé : « $csv »"
# A program that holds the journal and lets nobody write: the next find is
# recorded all the same, the panel says the journal was not written.
wine "$tenir" "$(windows "$saison/ESSAI.CSV")" "$(windows "$dossier/lacher")" >"$dossier/tenu" 2>&1 &
attendre 100 grep -q tenu "$dossier/tenu" || echec "le journal ne se laisse pas tenir : $(cat "$dossier/tenu")"
objet() {
  t send-keys -t essai x
  attendre 50 montre "Distance de l'objet" || echec "une touche ne mesure pas l'objet suivant"
  taper 2.5 "Distance sur l'axe des axis"
  taper 3 "Désignation"
  taper "$1" "[ESC] - Sortie / Autre touche pour continuer"
}
objet os
montre "Numéro : 2" || echec "l'objet 2 n'est pas enregistré quand le journal est tenu"
montre "Ligne gardée, pas dans ESSAI.CSV : fichier occupé" || echec "le panneau ne dit pas que le journal est tenu"
touch "$dossier/lacher"
wait
objet tesson
montre "Numéro : 3" || echec "l'objet 3 n'est pas enregistré"
! montre "pas dans ESSAI.CSV" || echec "le journal rendu n'est pas écrit"
montre "ESSAI.CSV : 1 ligne gardée enfin écrite." || echec "la ligne gardée n'est pas dite écrite"
# Another program holding the lock of ESSAI.QRD: the find says it waits,
# and Esc gives it up, nothing recorded.
wine "$tenir" "$(windows "$saison/ESSAI.QRD")" "$(windows "$dossier/lacher_verrou")" verrou >"$dossier/verrou" 2>&1 &
attendre 100 grep -q tenu "$dossier/verrou" || echec "le verrou ne se laisse pas prendre : $(cat "$dossier/verrou")"
t send-keys -t essai x
attendre 50 montre "Distance de l'objet" || echec "une touche ne mesure pas l'objet suivant"
taper 2.5 "Distance sur l'axe des axis"
taper 3 "Désignation"
t send-keys -t essai -l perle
t send-keys -t essai Enter
attendre 30 montre "ESSAI.QRD verrouillé par un autre programme : l'objet attend." ||
  echec "l'attente du verrou n'est pas dite"
montre "[Esc] l'abandonne (rien n'est enregistré)" || echec "l'attente ne dit pas Échap"
t send-keys -t essai Escape
attendre 30 montre "Objet NON enregistré : abandonné" || echec "Échap n'abandonne pas l'objet qui attend"
touch "$dossier/lacher_verrou"
wait
t send-keys -t essai Escape
attendre 50 montre "[F3] - Calculs du carré" || echec "Échap ne ramène pas au menu"
t send-keys -t essai F4
attendre 50 montre "Unité stratigraphique (US)" || echec "F4 ne montre pas sa question"
taper 1042 "Décapage :"
taper 2 "Fouilleur (initiales ou nom) :"
taper JD "Profondeur mesurée pour chaque objet (O/N) :"
taper O "Contexte : US 1042 · déc. 2 · JD · profondeur mesurée"
t send-keys -t essai x
attendre 50 montre "[F4] - Contexte" || echec "une touche ne ramène pas de F4 au menu"
t send-keys -t essai F3
attendre 50 montre "Contexte : US 1042" || echec "F3 ne montre pas le contexte"
taper 2.5 "Distance sur l'axe des axis"
taper 3 "Profondeur sous le zéro du site (m)"
taper 0,42 "Désignation"
taper silex "[ESC] - Sortie / Autre touche pour continuer"
for motif in "CARRE : D5" "Numéro : 4" "X : 50   Y : 0" "Profondeur : 0.42 m"; do
  montre "$motif" || echec "« $motif » n'est pas sur le panneau"
done
# A leg misread (2 for 3) puts a find in D4; F5 measures it again into D5,
# whose next number it takes, the panel giving both labels.
objet_z() {
  t send-keys -t essai x
  attendre 50 montre "Distance de l'objet" || echec "une touche ne mesure pas l'objet suivant"
  taper 2.5 "Distance sur l'axe des axis"
  taper "$1" "Profondeur sous le zéro du site (m)"
  taper 0,42 "Désignation"
  taper "$2" "[ESC] - Sortie / Autre touche pour continuer"
}
objet_z 2 perle
montre "CARRE : D4" || echec "la branche lue 2 ne met pas l'objet en D4"
t send-keys -t essai Escape
attendre 50 montre "[F5] - Corriger ou retirer un objet" || echec "le menu ne montre pas F5"
t send-keys -t essai F5
attendre 50 montre "Objet (carré et numéro) : D4 1" || echec "F5 ne propose pas le dernier objet"
t send-keys -t essai Enter
attendre 50 montre "[M] - Remesurer" || echec "F5 ne montre pas ce qu'on peut faire de D4 n° 1"
t send-keys -t essai m
attendre 50 montre "(celles de D4 n° 1)" || echec "M ne montre pas l'origine et la base de l'objet"
taper 2.5 "Distance sur l'axe des axis"
taper 3 "Profondeur sous le zéro du site (m)"
taper 0,42 "Par : JD"
t send-keys -t essai Enter
attendre 50 montre "Réétiquetez : D4 n° 1 devient D5 n° 5." || echec "F5 ne dit pas la nouvelle étiquette"
for motif in "CARRE : D5" "Numéro : 5" "Était D4 n° 1"; do
  montre "$motif" || echec "« $motif » n'est pas sur le panneau de F5"
done
t send-keys -t essai x
attendre 50 montre "[F3] - Calculs du carré" || echec "une touche ne ramène pas de F5 au menu"
t send-keys -t essai S-F10
attendre 50 test -s "$dossier/statut" || echec "Maj+F10 ne termine pas le programme"
[ "$(cat "$dossier/statut")" = 0 ] || echec "statut $(cat "$dossier/statut") au lieu de 0"

# --- the two files, byte for byte -----------------------------------------------
cmp -s "$saison/ESSAI.QRD" <(printf '  %d,\t 50,\t  0,\t    D5\r\n' 1 2 3 4; printf '  1,\t 11,\t 76,\t    D4\r\n  5,\t 50,\t  0,\t    D5\r\n') ||
  echec "ESSAI.QRD : $(od -c "$saison/ESSAI.QRD" | head)"
entete="horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,branche,est,nord,id,us,decapage,fouilleur,profondeur,etat,motif,par"
ENTETE=$entete perl -0777 -ne '
  my $h = quotemeta $ENV{ENTETE};
  my $t = qr/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d/;
  my $id = qr/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/;
  my $m = qr/C,3,0,4,2\.5,3,3\.500,4\.000/;
  # The find of the held journal comes in once it is let go, before the next.
  exit(/\A$h\r\n$t,D5,1,50,0,c\x{c5}\x{93}ur \x{c3}\x{80} \x{c3}\x{8a}\x{e2}\x{80}\x{99}\x{e2}\x{82}\x{ac},$m,$id,,,,,,,\r\n$t,D5,2,50,0,os,$m,$id,,,,,,,\r\n$t,D5,3,50,0,tesson,$m,$id,,,,,,,\r\n$t,D5,4,50,0,silex,$m,$id,1042,2,JD,0\.42,,,\r\n$t,D4,1,11,76,perle,C,3,0,4,2\.5,2,3\.118,3\.764,($id),1042,2,JD,0\.42,,,\r\n$t,D5,5,50,0,perle,$m,$id,1042,2,JD,0\.42,,,\r\n$t,D4,1,11,76,perle,C,3,0,4,2\.5,2,3\.118,3\.764,\1,1042,2,JD,0\.42,retir\x{c3}\x{a9},remesur\x{c3}\x{a9} : devient D5 n\x{c2}\x{b0} 5,JD\r\n\z/ ? 0 : 1)
' "$saison/ESSAI.CSV" || echec "ESSAI.CSV : $(od -c "$saison/ESSAI.CSV" | head -20)"
coupe=$(sous_wine "$programme" -C "$(windows "$saison")" export --format=coupe --zero=112.5 2>&1)
statut=$?
[ "$statut" = 0 ] && grep -qF "Coupe des objets" <<<"$coupe" && grep -qF "US 1042" <<<"$coupe" ||
  echec "la coupe : statut $statut, « ${coupe:0:300} »"
# The export on the console: its accents as characters, not as their bytes.
t kill-server 2>/dev/null
t new-session -d -s essai -x 100 -y 30 "wine '$programme' -C '$(windows "$saison")' export --format=csv; sleep 30"
attendre 100 montre ",D5,1,50,0,cœur À Ê’€," || echec "l'export n'a pas ses accents sur la console : $(ecran)"
t kill-server
# What was written, for the log.
od -c "$saison/ESSAI.QRD"
od -c "$saison/ESSAI.CSV"
exit 0
