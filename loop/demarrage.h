// Start-up messages: said on standard error before (or instead of) any
// screen, so they are broken between words to fit the terminal's 80 columns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "systeme/systeme.h"

// `texte` as lines of at most `colonnes` characters (UTF-8 counted as
// characters), broken at blanks; a word longer than a line is cut. Every
// line ends with '\n'.
std::string couper_aux_mots(std::string_view texte, int colonnes = 80);

// "zelmorin : " and the message, cut to 80 columns, on `flux`.
void dire(std::FILE* flux, std::string_view message);

// The status of a start that failed, once its message can be read: on a
// console of the program's own, which closes with it, after a key
// (`attendre`), asked for on `flux`.
int fermer_apres_erreur(int statut, std::FILE* flux = stderr,
                        void (*attendre)() = systeme::attendre_une_touche);
