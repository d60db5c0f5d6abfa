#include "loop/loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "loop/invites.h"
#include "screen/screen.h"

namespace {

// "D5 n° 2, D5 n° 3, ..." on rows `premiere` to `derniere` from column 5,
// then how many more.
std::string nom_de(const fiche& f) {
    return std::string(f.carre) + " n° " + std::to_string(f.numero);
}

void lister_fiches(const std::vector<fiche>& fiches, int premiere, int derniere) {
    const std::size_t n = fiches.size();
    std::size_t i = 0;
    for (int y = premiere; y <= derniere && i < n; ++y) {
        std::string ligne;
        for (; i < n; ++i) {
            const std::string f = nom_de(fiches[i]);
            if (!ligne.empty() && ligne.size() + 2 + f.size() > 72) break;
            ligne += (ligne.empty() ? "" : ", ") + f;
        }
        console::gotoxy(5, y);
        console::cprintf("%s", ligne.c_str());
    }
    if (i < n) {
        console::gotoxy(5, derniere + 1);
        console::cprintf("... et %lu autres.", static_cast<unsigned long>(n - i));
    }
}

// Records that reached ESSAI.QRD but not the journal (the program was
// stopped between the two) are given their journal line before the menu,
// and the operator is told which.
void montrer_rattrapage(const std::vector<fiche>& ajoutees, int err) {
    console::clrscr();
    logo();
    console::textcolor(err != 0 && err != journal_incertain ? couleur_rouge_clair : couleur_jaune);
    console::gotoxy(5, 13);
    console::cprintf("%s ne finissait pas par le dernier objet d'%s :", nom_fichier_journal, nom_fichier_fiches);
    console::textcolor(couleur_blanc);
    console::gotoxy(5, 15);
    const bool un = ajoutees.size() == 1;
    if (err == journal_incertain && un)
        console::cprintf("1 objet y est peut-être ajouté (voyez la fin du journal) :");
    else if (err == journal_incertain)
        console::cprintf("%lu objets y sont peut-être ajoutés (voyez la fin du journal) :",
                         static_cast<unsigned long>(ajoutees.size()));
    else if (err != 0 && un)
        console::cprintf("1 objet n'a pu y être ajouté (%s) :", raison_systeme(err));
    else if (err != 0)
        console::cprintf("%lu objets n'ont pu y être ajoutés (%s) :", static_cast<unsigned long>(ajoutees.size()),
                         raison_systeme(err));
    else if (un)
        console::cprintf("1 objet y est ajouté, sans mesures (l'heure et la désignation vides) :");
    else
        console::cprintf("%lu objets y sont ajoutés, sans mesures (l'heure et la désignation vides) :",
                         static_cast<unsigned long>(ajoutees.size()));
    lister_fiches(ajoutees, 17, 21);
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour aller au menu");
    attendre_une_touche();
}

// Finds the journal holds and ESSAI.QRD lacks (an older copy put back, the
// file deleted, another station's records): said before the menu, and
// appended back to ESSAI.QRD from the journal on R only.
void montrer_absentes(etat_releve& etat, const std::vector<fiche>& absentes) {
    console::clrscr();
    logo();
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 13);
    if (absentes.size() == 1)
        console::cprintf("1 objet d'%s manque à %s :", nom_fichier_journal, nom_fichier_fiches);
    else
        console::cprintf("%lu objets d'%s manquent à %s :", static_cast<unsigned long>(absentes.size()),
                         nom_fichier_journal, nom_fichier_fiches);
    console::textcolor(couleur_blanc);
    lister_fiches(absentes, 15, 19);
    console::gotoxy(5, 21);
    console::cprintf("Leurs numéros ne seront pas redonnés.");
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("[R] - Les rétablir dans %s / Autre touche : menu", nom_fichier_fiches);
    const int touche = attendre_une_touche();
    if (touche != 'r' && touche != 'R') return;
    struct contexte {
        const std::vector<fiche>* absentes;
        int err;
    } c{&absentes, EBADF};
    const int err_verrou = sous_verrou_fiches(
        *etat.fic,
        [](void* p, fichier_fiches& fic) {
            auto& c = *static_cast<contexte*>(p);
            c.err = retablir_fiches(fic, *c.absentes);
        },
        &c);
    const int err = err_verrou != 0 ? err_verrou : c.err;
    console::gotoxy(5, 23);
    console::textcolor(err == 0 ? couleur_jaune : couleur_rouge_clair);
    if (err == 0)
        console::cprintf("%lu rétabli%s dans %s, depuis le journal.", static_cast<unsigned long>(absentes.size()),
                         absentes.size() == 1 ? "" : "s", nom_fichier_fiches);
    else
        console::cprintf("Rien n'est rétabli : %s.", raison_systeme(err));
    console::gotoxy(5, 25);
    console::cprintf("%-75s", "Une touche pour aller au menu");
    attendre_une_touche();
}

// Both files read once, under the record file's lock; the journal brought
// level with ESSAI.QRD, then what ESSAI.QRD lacks of the journal said.
void verifier_au_demarrage(etat_releve& etat) {
    struct contexte {
        journal_terrain* journal;
        std::vector<fiche> ajoutees, absentes;
        int err;
    } c{&etat.journal, {}, {}, 0};
    if (sous_verrou_fiches(
            *etat.fic,
            [](void* p, fichier_fiches& fic) {
                auto& c = *static_cast<contexte*>(p);
                if (lire_numeros_fiches(fic) != 0 || lire_numeros_journal(*c.journal, fic.numeros) != 0) return;
                c.err = rattraper_journal(*c.journal, fic, c.ajoutees);
                fic.absentes_dites = fiches_absentes(fic);
                // The journal is read again for their X and Y only when it
                // holds finds that ESSAI.QRD lacks.
                if (!fic.absentes_dites.empty()) (void)fiches_absentes_du_journal(*c.journal, fic, c.absentes);
            },
            &c) != 0)
        return;
    if (!c.ajoutees.empty()) montrer_rattrapage(c.ajoutees, c.err);
    if (!c.absentes.empty()) montrer_absentes(etat, c.absentes);
}

// Journal lines the run kept are written before it ends; those the journal
// still refuses are said on a last screen (and, once the terminal is given
// back, on standard error).
void ecrire_les_lignes_gardees(etat_releve& etat) {
    journal_terrain& j = etat.journal;
    if (j.en_attente.empty()) return;
    std::size_t ecrites = 0;
    if (ecrire_en_attente(j, ecrites) == 0) return;
    std::vector<fiche> restantes;
    for (const ligne_en_attente& l : j.en_attente) {
        fiche f;
        f.numero = l.numero;
        std::snprintf(f.carre, sizeof f.carre, "%s", l.carre.c_str());
        restantes.push_back(f);
    }
    console::clrscr();
    logo();
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 13);
    console::cprintf("%lu ligne%s du journal n'%s pu être écrite%s dans %s (%s) :",
                     static_cast<unsigned long>(restantes.size()), restantes.size() > 1 ? "s" : "",
                     restantes.size() > 1 ? "ont" : "a", restantes.size() > 1 ? "s" : "", nom_fichier_journal,
                     raison_systeme(j.err_en_attente));
    console::textcolor(couleur_blanc);
    lister_fiches(restantes, 15, 19);
    console::gotoxy(5, 21);
    console::cprintf(restantes.size() > 1 ? "Elles sont aussi écrites en entier sur la sortie d'erreur."
                                          : "Elle est aussi écrite en entier sur la sortie d'erreur.");
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour quitter");
    attendre_une_touche();
}

// What is at a file's name now, for the open file that was opened there.
enum class au_nom { meme, supprime, remplace };

au_nom ce_qui_est_au_nom(const systeme::fichier& f, const char* nom) {
    systeme::etat_fichier la, ouvert;
    // Asked once: on Windows the mark of a deletion is read with it.
    const int err = systeme::etat_au_nom(f, nom, la);
    if (systeme::etat(f, ouvert) != 0 || (err != 0 && err != ENOENT)) return au_nom::meme;  // nothing known to say
    if (err == 0) return la.id == ouvert.id ? au_nom::meme : au_nom::remplace;
    // Gone, or another file renamed over it (which leaves the open one
    // without a name too).
    return systeme::etat_nom(nom, la) == 0 && !(la.id == ouvert.id) ? au_nom::remplace : au_nom::supprime;
}

// `a` without one of its equals in `b` for each one `b` holds.
std::vector<fiche> sauf(std::vector<fiche> a, const std::vector<fiche>& b) {
    for (const fiche& f : b)
        if (const auto i = std::find(a.begin(), a.end(), f); i != a.end()) a.erase(i);
    return a;
}

std::string liste_de(const std::vector<fiche>& fiches) {
    std::string t;
    for (const fiche& f : fiches) t += (t.empty() ? "" : ", ") + nom_de(f);
    return t;
}

// A file gone from its name, or replaced there, since it was last looked
// at, with this run's finds it held: said on a last screen, and kept for
// standard error. Nothing is written to put them back: the start-up screen
// offers that, on its key.
struct perte {
    const char* nom;
    au_nom quoi;
    std::vector<fiche> perdues;  // this run's, no longer at the name
    const char* objets;          // "objet" or "ligne"
    bool feminin;
    std::string suite[2];  // what still holds them, and what to do
};

void dire_perte(etat_releve& etat, const perte& p) {
    const std::size_t n = p.perdues.size();
    const bool pl = n > 1;
    const std::string quoi = std::string(p.nom) + (p.quoi == au_nom::supprime ? " a été supprimé" : " a été remplacé");
    std::string titre;
    if (n == 0)
        titre = quoi + " ; il ne tenait aucun" + (p.feminin ? "e " : " ") + p.objets + " de cette séance.";
    else if (p.quoi == au_nom::supprime)
        titre = quoi + " : " + std::to_string(n) + " " + p.objets + (pl ? "s" : "") + " de cette séance " +
                (pl ? "sont parti" : "est parti") + (p.feminin ? "e" : "") + (pl ? "s" : "") + " avec lui :";
    else
        titre = quoi + " : " + std::to_string(n) + " " + p.objets + (pl ? "s" : "") + " de cette séance n'y " +
                (pl ? "sont" : "est") + " plus :";
    std::string texte = titre;
    if (n > 0) {
        texte += ' ';
        texte += liste_de(p.perdues);
        texte += '.';
    }
    for (const std::string& s : p.suite)
        if (!s.empty()) {
            texte += ' ';
            texte += s;
        }
    etat.a_dire_en_sortie.push_back(texte);

    console::clrscr();
    logo();
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 13);
    console::cprintf("%s", titre.c_str());
    console::textcolor(couleur_blanc);
    lister_fiches(p.perdues, 15, 18);
    for (int i = 0; i < 2; ++i) {
        console::gotoxy(5, 21 + i);
        console::cprintf("%s", p.suite[i].c_str());
    }
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour quitter");
    attendre_une_touche();
}

// Before the files are let go: ESSAI.QRD or ESSAI.CSV deleted or replaced
// since the last find takes this run's finds with it (on Linux at once, on
// Windows once its last handle is closed), never without a word.
void verifier_avant_de_quitter(etat_releve& etat) {
    fichier_fiches& fic = *etat.fic;
    journal_terrain& j = etat.journal;
    const au_nom q = fic.fichier.ouvert() ? ce_qui_est_au_nom(fic.fichier, fic.nom.c_str()) : au_nom::meme;
    const au_nom qj = j.fichier.ouvert() ? ce_qui_est_au_nom(j.fichier, j.nom) : au_nom::meme;
    if (q == au_nom::meme && qj == au_nom::meme) return;
    // The journal as it is at its name now; a deleted one holds nothing,
    // even while Windows keeps its name.
    registre_numeros au_journal;
    const bool journal_lu = qj != au_nom::supprime && lire_numeros_journal(j, au_journal) == 0;

    if (q != au_nom::meme) {
        perte p{nom_fichier_fiches, q, {}, "objet", false, {}};
        (void)fiches_de_la_seance(fic, fic.fichier, p.perdues);
        systeme::etat_fichier e;
        systeme::fichier la;
        bool cree = false;
        if (q == au_nom::remplace && systeme::etat_nom(fic.nom.c_str(), e) == 0 && e.g == systeme::genre::fichier &&
            systeme::ouvrir(fic.nom.c_str(), systeme::ouverture::lecture, la, cree) == 0) {
            std::vector<fiche> tenues;
            if (fiches_de_la_seance(fic, la, tenues) == 0) p.perdues = sauf(p.perdues, tenues);
            systeme::fermer(la);
        }
        std::size_t k = 0;
        for (const fiche& f : p.perdues) k += journal_lu && au_journal.au_journal(f);
        const std::size_t n = p.perdues.size();
        const std::string nj = nom_fichier_journal;
        if (n > 0 && k == 0) {
            p.suite[0] = nj + (n > 1 ? " ne les tient pas : notez-les, ils ne sont plus dans aucun fichier."
                                     : " ne le tient pas : notez-le, il n'est plus dans aucun fichier.");
        } else if (n > 0) {
            p.suite[0] = k == n ? nj + (n > 1 ? " les tient encore." : " le tient encore.")
                                : nj + " en tient encore " + std::to_string(k) + " ; notez les autres.";
            p.suite[1] = std::string("Au prochain démarrage, la touche R ") + (k > 1 ? "les" : "le") +
                         " rétablit dans " + nom_fichier_fiches + ".";
        }
        if (n > 0 || q == au_nom::supprime) dire_perte(etat, p);
    }
    if (qj != au_nom::meme) {
        perte p{nom_fichier_journal, qj, {}, "ligne", true, {}};
        for (const fiche& f : fic.ecrites) {
            bool gardee = false;  // said already, with the line whole
            for (const ligne_en_attente& l : j.en_attente) gardee = gardee || (l.carre == f.carre && l.numero == f.numero);
            if (!gardee && !(journal_lu && au_journal.au_journal(f))) p.perdues.push_back(f);
        }
        if (!p.perdues.empty() && q == au_nom::meme)
            p.suite[0] = std::string(nom_fichier_fiches) +
                         (p.perdues.size() > 1 ? " garde leurs objets" : " garde son objet") +
                         ", sans désignation ni mesures.";
        if (!p.perdues.empty() || qj == au_nom::supprime) dire_perte(etat, p);
    }
}

void quitter(etat_releve& etat) {
    ecrire_les_lignes_gardees(etat);
    verifier_avant_de_quitter(etat);
    fermer_fiches(*etat.fic);
    fermer_journal(etat.journal);
    console::_setcursortype(console::curseur_normal);
    console::textbackground(couleur_noir);
    console::textcolor(couleur_blanc);
    bordure(1);
    console::clrscr();  // the menu left the full-screen window
}

}  // namespace

int boucle_principale(etat_releve& etat) {
    console::_setcursortype(console::curseur_cache);
    verifier_au_demarrage(etat);
    for (;;) {
        console::clrscr();
        menu();
        etat.touche = static_cast<std::uint16_t>(console::bioskey(0));
        switch (etat.touche) {
        case console::touche::f1:
            dialogue_origine(etat);
            console::_setcursortype(console::curseur_cache);
            break;
        case console::touche::f2:
            dialogue_base(etat);
            break;
        case console::touche::f3:
            while (dialogue_objet(etat) != 27) {
            }
            break;
        case console::touche::f4:
            dialogue_contexte(etat);
            break;
        case console::touche::shift_f10:
            quitter(etat);
            return 0;
        default:
            break;
        }
    }
}
