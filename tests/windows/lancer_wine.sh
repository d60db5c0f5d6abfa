#!/usr/bin/env bash
# How the tests run a Windows program: under Wine, through LANCEUR.exe
# (lanceur_wine.cpp), which notes in a file that the program's process
# exists before letting it run, then ends with its status. Wine now and then
# fails to start a process: without the note, and only then, the start is
# tried again, twice, and when Wine never starts it, 77, which CTest reports
# as skipped. With the note, the status is the program's, passed on at once,
# a failure included.
#   lancer_wine.sh LANCEUR.exe PROGRAMME.exe [ARGUMENTS...]
set -uo pipefail
lanceur=$1
programme=$2
shift 2
# Without the launcher nothing could be told: the build is incomplete.
[ -f "$lanceur" ] || { echo "lancer_wine : $lanceur absent" >&2; exit 1; }
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
# Windows' names of Linux paths, through the drive Wine maps to /.
windows() { local p; p=$(realpath "$1") && printf 'Z:%s' "${p//\//\\}"; }
# A program named by its Linux path; otherwise one Windows finds (cmd).
[ -e "$programme" ] && programme=$(windows "$programme")
marque=$travail/marque
for essai in 1 2 3; do
  : >"$marque"
  wine "$lanceur" "$(windows "$marque")" "$programme" "$@"
  statut=$?
  [ -s "$marque" ] && exit "$statut"
  echo "lancer_wine : Wine n'a pas démarré $programme (statut $statut, essai $essai)" >&2
done
exit 77
