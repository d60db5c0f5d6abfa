#!/usr/bin/env bash
# How lancer_wine.sh tells a start Wine failed from a program's own end: a
# program that ran and failed without a word fails at once; a start that
# Wine never makes (a stand-in for wine that ends before starting anything)
# is tried three times, then skipped.
#   lancement.sh LANCEUR.exe SILENCIEUX.exe
# SILENCIEUX.exe, given a file that is not there, ends with 1 and says
# nothing. Skipped (77) without wine.
set -uo pipefail
lanceur=$(realpath "$1")
silencieux=$(realpath "$2")
command -v wine >/dev/null || exit 77
ici=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$ici/wine_tmux.sh"

# Stand-ins for wine, each counting its calls: `vrai` is wine, `jamais`
# never starts the program, `une_fois` fails the first start only.
vrai=$(command -v wine)
appels=$dossier/appels
mkdir -p "$dossier/vrai" "$dossier/jamais" "$dossier/une_fois"
cat >"$dossier/vrai/wine" <<FIN
#!/bin/sh
echo x >>"$appels"
exec "$vrai" "\$@"
FIN
cat >"$dossier/jamais/wine" <<FIN
#!/bin/sh
echo x >>"$appels"
echo "wine: could not load kernel32.dll, status c0000135" >&2
exit 1
FIN
cat >"$dossier/une_fois/wine" <<FIN
#!/bin/sh
echo x >>"$appels"
[ "\$(wc -l <"$appels")" -gt 1 ] && exec "$vrai" "\$@"
echo "wine: failed to start" >&2
exit 1
FIN
chmod +x "$dossier"/*/wine

# The wine used, the status and the number of starts expected, the program
# (256 stands for a crash's code, whose low byte alone Linux would see).
cas=(
  "vrai|3|1|cmd /c exit 3"
  "vrai|1|1|cmd /c exit 256"
  "vrai|1|1|SILENCIEUX Z:\\absent.exe"
  "vrai|0|1|cmd /c exit 0"
  "vrai|1|1|Z:\\absent\\programme.exe"
  "jamais|77|3|cmd /c exit 0"
  "une_fois|3|2|cmd /c exit 3"
)
for c in "${cas[@]}"; do
  IFS='|' read -r quel attendu essais commande <<<"$c"
  read -ra programme <<<"$commande"
  [ "${programme[0]}" = SILENCIEUX ] && programme[0]=$silencieux
  rm -f "$appels"
  PATH=$dossier/$quel:$PATH bash "$ici/lancer_wine.sh" "$lanceur" "${programme[@]}" >/dev/null 2>"$dossier/erreurs"
  statut=$?
  faits=$(cat "$appels" 2>/dev/null | wc -l)
  [ "$statut" = "$attendu" ] && [ "$faits" = "$essais" ] ||
    echec "$quel, $commande : statut $statut en $faits essais, attendu $attendu en $essais : $(cat "$dossier/erreurs")"
done

# Without its launcher nothing can be told: a failure, never a skip.
bash "$ici/lancer_wine.sh" "$dossier/absent.exe" cmd /c exit 0 2>/dev/null
statut=$?
[ "$statut" = 1 ] || echec "sans lanceur : statut $statut"
exit 0
