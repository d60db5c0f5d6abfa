#!/usr/bin/env bash
# What the program does with the help and version when standard output
# cannot take them: it says so, and its status is not success.
#   sorties.sh PROGRAM
set -euo pipefail
programme=$1
for option in --help --version; do
  statut=0
  erreur=$("$programme" "$option" 2>&1 >/dev/full </dev/null) || statut=$?
  [ "$statut" = 1 ] || { echo "ÉCHEC : $option vers /dev/full : statut $statut" >&2; exit 1; }
  [ "$erreur" = "zelmorin : impossible d'écrire sur la sortie standard : disque plein." ] ||
    { echo "ÉCHEC : $option vers /dev/full : « $erreur »" >&2; exit 1; }
done
