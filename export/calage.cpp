// The grid placed in the world: a translation and a rotation.
#include <cmath>
#include <numbers>

#include "export/export.h"

point_monde vers_monde(const calage& c, double est, double nord) {
    if (!c.origine) return {est, nord};
    // A grid laid out on a quarter turn gets exact coordinates, not the
    // 6e-17 that the sine of pi gives.
    double a = std::fmod(c.azimut, 360.0);
    if (a < 0) a += 360.0;
    double s, co;
    if (a == 0) {
        s = 0, co = 1;
    } else if (a == 90) {
        s = 1, co = 0;
    } else if (a == 180) {
        s = 0, co = -1;
    } else if (a == 270) {
        s = -1, co = 0;
    } else {
        double r = a * (std::numbers::pi / 180.0);
        s = std::sin(r), co = std::cos(r);
    }
    return {c.e0 + est * co + nord * s, c.n0 - est * s + nord * co};
}

double cote(const calage& c, double profondeur) {
    return c.zero_donne ? c.zero - profondeur : -profondeur;
}
