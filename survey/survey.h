// Survey computation and the file of finds.
//
// calcul_carre places a find on the grid from the origin, the baseline and
// the two tape measurements (solveur.h); ajout_fiche numbers a find within
// its square (numero_suivant) and appends it to the record file (fiches.h).
#pragma once

#include "survey/fiches.h"
#include "survey/numeros.h"
#include "survey/solveur.h"
