#include "loop/loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "loop/attente.h"
#include "loop/demarrage.h"
#include "loop/invites.h"
#include "screen/screen.h"

namespace {

// A screen of its own, before the menu or at the end of the run: a
// heading, a sentence, the finds it is about, notes, and what the keys do.
struct ecran_dit {
    int couleur;  // the heading's
    std::string titre;
    std::string phrase;  // above the list, when there is one
    const std::vector<fiche>* fiches;
    std::vector<std::string> notes;
    std::string touches;
};

void ecrire(int ligne, const std::string& texte) {
    console::gotoxy(colonne_textes, ligne);
    console::cprintf("%s", texte.c_str());
}

// The finds on the rows from `premiere` up to the row before `fin`, then
// how many more on that row.
void lister_fiches(const std::vector<fiche>& fiches, int premiere, int fin) {
    std::size_t i = 0;
    for (int y = premiere; y < fin - 1 && i < fiches.size(); ++y)
        ecrire(y, liste_de_fiches(fiches, i, ecran_a_part::largeur));
    if (i < fiches.size()) ecrire(fin - 1, "... et " + std::to_string(fiches.size() - i) + " autres.");
}

// Shows `e` in the layout every such screen has, and waits for a key.
int montrer(const ecran_dit& e) {
    console::clrscr();
    logo();
    console::textcolor(e.couleur);
    ecrire(ecran_a_part::ligne_titre, e.titre);
    console::textcolor(couleur_blanc);
    int ligne = ecran_a_part::ligne_texte;
    if (!e.phrase.empty()) {
        // One row for each of its lines.
        for (std::size_t debut = 0; debut <= e.phrase.size();) {
            const std::size_t fin = std::min(e.phrase.find('\n', debut), e.phrase.size());
            ecrire(ligne++, e.phrase.substr(debut, fin - debut));
            debut = fin + 1;
        }
        ++ligne;
    }
    const int fin = e.notes.empty() ? ecran_a_part::ligne_reponse : ecran_a_part::ligne_notes;
    lister_fiches(*e.fiches, ligne, fin);
    for (std::size_t i = 0; i < e.notes.size(); ++i) ecrire(ecran_a_part::ligne_notes + int(i), e.notes[i]);
    console::textcolor(couleur_rouge_clair);
    ecrire(ligne_touches, e.touches);
    return attendre_une_touche();
}

std::string texte_de(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string texte_de(const char* format, ...) {
    char texte[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(texte, sizeof texte, format, args);
    va_end(args);
    return texte;
}

// A line of these screens never wraps: it takes the first of its forms
// that fits the row, the shortest one at worst.
std::string qui_tient(std::initializer_list<std::string> formes) {
    for (const std::string& f : formes)
        if (cases_de(f.c_str()) <= console::largeur - colonne_textes + 1) return f;
    return *(formes.end() - 1);
}

// `debut`, the reason, then `fin`: the reason's short form when the long one
// would wrap.
std::string avec_raison(const std::string& debut, int err, const char* fin) {
    return qui_tient({debut + raison_systeme(err) + fin, debut + raison_courte(err) + fin});
}

// Records that reached ESSAI.QRD but not the journal (the program was
// stopped between the two) are given their journal line before the menu,
// and the operator is told which.
void montrer_rattrapage(const std::vector<fiche>& ajoutees, int err) {
    const bool un = ajoutees.size() == 1;
    const auto n = static_cast<unsigned long>(ajoutees.size());
    std::string phrase;
    if (err == err_incertain && un)
        phrase = "1 objet y est peut-être ajouté (voyez la fin du journal) :";
    else if (err == err_incertain)
        phrase = texte_de("%lu objets y sont peut-être ajoutés (voyez la fin du journal) :", n);
    else if (err != 0 && un)
        phrase = avec_raison("1 objet n'a pu y être ajouté (", err, ") :");
    else if (err != 0)
        phrase = avec_raison(texte_de("%lu objets n'ont pu y être ajoutés (", n), err, ") :");
    else if (un)
        phrase = "1 objet y est ajouté, sans mesures (l'heure et la désignation vides) :";
    else
        phrase = texte_de("%lu objets y sont ajoutés, sans mesures (l'heure et la désignation vides) :", n);
    montrer(
        {err != 0 && err != err_incertain ? couleur_rouge_clair : couleur_jaune,
         texte_de("%s ne finissait pas par le dernier objet d'%s :", nom_fichier_journal, nom_fichier_fiches),
         phrase,
         &ajoutees,
         {},
         "Une touche pour aller au menu"});
}

// Finds the journal holds and ESSAI.QRD lacks (an older copy put back, the
// file deleted, another station's records): said before the menu, and
// appended back to ESSAI.QRD from the journal on R only.
void montrer_absentes(etat_releve& etat, const std::vector<fiche>& absentes) {
    const int touche = montrer(
        {couleur_rouge_clair,
         absentes.size() == 1
             ? texte_de("1 objet d'%s manque à %s :", nom_fichier_journal, nom_fichier_fiches)
             : texte_de("%lu objets d'%s manquent à %s :", static_cast<unsigned long>(absentes.size()),
                        nom_fichier_journal, nom_fichier_fiches),
         {},
         &absentes,
         {"Leurs numéros ne seront pas redonnés."},
         texte_de("[R] - Les rétablir dans %s / Autre touche : menu", nom_fichier_fiches)});
    if (touche != 'r' && touche != 'R') return;
    // Another program may have put some back since the screen was shown:
    // what the file lacks is looked at again under its lock.
    struct contexte {
        const std::vector<fiche>* absentes;
        std::vector<fiche> retablies;
        int err;
    } c{&absentes, {}, EBADF};
    const int err_verrou = sous_verrou_fiches(
        *etat.fic,
        [](void* p, fichier_fiches& fic) {
            auto& c = *static_cast<contexte*>(p);
            c.err = retablir_fiches(fic, *c.absentes, c.retablies);
        },
        &c);
    const int err = err_verrou != 0 ? err_verrou : c.err;
    const std::size_t n = c.retablies.size(), deja = absentes.size() - n;
    std::string dit;
    if (err == err_incertain)
        dit = texte_de("Peut-être rétablis : voyez la fin d'%s.", nom_fichier_fiches);
    else if (err != 0)
        dit = avec_raison("Rien n'est rétabli : ", err, ".");
    else if (n == 0)
        dit = texte_de("Rien n'est rétabli : %s les tient déjà.", nom_fichier_fiches);
    else
        dit = texte_de("%lu rétabli%s dans %s, depuis le journal", static_cast<unsigned long>(n),
                       n == 1 ? "" : "s", nom_fichier_fiches) +
              (deja == 0 ? std::string(".")
                         : texte_de(" (%lu y étai%s déjà).", static_cast<unsigned long>(deja),
                                    deja == 1 ? "t" : "ent"));
    console::textcolor(err == 0 ? couleur_jaune : couleur_rouge_clair);
    ecrire(ecran_a_part::ligne_reponse, dit);
    // Blanks over the rest of the key line the question took.
    ecrire(ligne_touches,
           texte_de("%-*s", console::largeur - colonne_textes, "Une touche pour aller au menu"));
    attendre_une_touche();
}

std::string sans_dossier(std::string nom) {
    if (const std::size_t barre = nom.find_last_of("/\\"); barre != std::string::npos)
        nom.erase(0, barre + 1);
    return nom;
}

// A journal a spreadsheet saved in its own dialect, which the run does not
// append to: what the spreadsheet did, said on a screen of its own, and on T
// the journal brought back to its own form, the spreadsheet's file kept
// beside it, and the lines the run kept written.
void proposer_remise_en_forme(etat_releve& etat) {
    const attente_dite attente(etat);
    journal_tableur t;
    if (examiner_journal(etat.journal, t) != 0 || !t.a_remettre()) return;
    std::string fait, ajoutees;
    for (const std::string& f : ce_qu_a_fait_le_tableur(t)) fait += (fait.empty() ? "" : ", ") + f;
    for (const std::string& a : t.entete.ajoutees) ajoutees += (ajoutees.empty() ? "" : ", ") + a;
    // The name the spreadsheet's file will be kept under.
    std::string garde;
    systeme::etat_fichier e;
    for (int essai = 1;
         essai < 99 && systeme::etat_nom((garde = nom_de_garde(etat.journal.nom, essai)).c_str(), e) == 0;)
        ++essai;
    garde = sans_dossier(garde);
    const bool pl = t.entete.ajoutees.size() > 1;
    std::string phrase =
        "Ce qu'il a changé : " + fait +
        ". Ses numéros ne sont pas redonnés, mais rien n'y est écrit : chaque objet garde sa "
        "ligne jusqu'à ce que le journal soit remis en forme (UTF-8, « , », CR LF, ses colonnes "
        "à lui).";
    if (!ajoutees.empty())
        phrase += std::string(pl ? " Le journal ne peut garder les colonnes "
                                 : " Le journal ne peut garder la colonne ") +
                  ajoutees + (pl ? " : le fichier gardé les tient." : " : le fichier gardé la tient.");
    // The rows above the notes.
    phrase = couper_aux_mots(phrase, ecran_a_part::largeur);
    for (std::size_t i = 0, n = 0; i < phrase.size(); ++i)
        if (phrase[i] == '\n' && ++n == ecran_a_part::ligne_notes - ecran_a_part::ligne_texte - 1)
            phrase.resize(i + 1);
    phrase.pop_back();
    const std::vector<fiche> aucune;
    const int touche =
        montrer({couleur_rouge_clair,
                 texte_de("%s a été enregistré par un tableur, dans sa forme à lui.", nom_fichier_journal),
                 phrase,
                 &aucune,
                 {"Sur T, le fichier du tableur est gardé tel quel : " + garde + ".",
                  "Pour un tableur : zelmorin export --format=tableur."},
                 "[T] - Remettre le journal en forme / Autre touche : menu"});
    if (touche != 't' && touche != 'T') return;
    std::string gardee;
    std::size_t ecrites = 0;
    const int err = remettre_en_forme(etat.journal, gardee, ecrites);
    gardee = sans_dossier(gardee);
    console::textcolor(err == 0 ? couleur_jaune : couleur_rouge_clair);
    ecrire(ecran_a_part::ligne_reponse,
           err == 0
               ? qui_tient({texte_de("Remis en forme. Le fichier du tableur est gardé : %s.", gardee.c_str()),
                            texte_de("Remis en forme ; gardé tel quel : %s.", gardee.c_str())})
               : avec_raison("Rien n'est changé : ", err, "."));
    if (err == 0 && ecrites > 0) {
        const char* s = ecrites > 1 ? "s" : "";
        ecrire(ecran_a_part::ligne_reponse + 1,
               texte_de("%lu ligne%s gardée%s écrite%s dans %s.", static_cast<unsigned long>(ecrites), s, s,
                        s, nom_fichier_journal));
    }
    ecrire(ligne_touches,
           texte_de("%-*s", console::largeur - colonne_textes, "Une touche pour aller au menu"));
    attendre_une_touche();
}

// Both files read once, under the record file's lock; the journal brought
// level with ESSAI.QRD, then what ESSAI.QRD lacks of the journal said.
void verifier_au_demarrage(etat_releve& etat) {
    const attente_dite attente(etat);
    proposer_remise_en_forme(etat);
    struct contexte {
        journal_terrain* journal;
        std::vector<fiche> ajoutees, absentes;
        int err;
    } c{&etat.journal, {}, {}, 0};
    if (sous_verrou_fiches(
            *etat.fic,
            [](void* p, fichier_fiches& fic) {
                auto& c = *static_cast<contexte*>(p);
                if (lire_numeros_fiches(fic) != 0 || lire_numeros_journal(*c.journal, fic.numeros) != 0)
                    return;
                c.err = rattraper_journal(*c.journal, fic, c.ajoutees);
                fic.absentes_dites = fiches_absentes(fic);
                // The journal is read again for their X and Y only when it
                // holds finds that ESSAI.QRD lacks.
                if (!fic.absentes_dites.empty())
                    (void)fiches_absentes_du_journal(*c.journal, fic, c.absentes);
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
    if (ecrire_en_attente(j, ecrites) == 0 || j.en_attente.empty()) return;
    std::vector<fiche> restantes;
    for (const ligne_en_attente& l : j.en_attente) {
        fiche f;
        f.numero = l.numero;
        std::snprintf(f.carre, sizeof f.carre, "%s", l.carre.c_str());
        restantes.push_back(f);
    }
    const bool pl = restantes.size() > 1;
    const std::string debut = std::to_string(restantes.size()) + (pl ? " lignes" : " ligne");
    const std::string fin = texte_de(
        pl ? " n'ont pu être écrites dans %s (" : " n'a pu être écrite dans %s (", nom_fichier_journal);
    const int err = j.err_en_attente;
    // Uncertain: only the first was tried, and it may be there.
    std::string dite;
    if (err != err_incertain)
        dite = qui_tient({debut + " du journal" + fin + raison_systeme(err) + ") :",
                          debut + " du journal" + fin + raison_courte(err) + ") :",
                          debut + fin + raison_courte(err) + ") :"});
    else if (pl)
        dite = qui_tient(
            {debut + texte_de(" du journal manquent à %s (la 1re peut-être pas) :", nom_fichier_journal),
             debut + texte_de(" manquent à %s (la 1re peut-être pas) :", nom_fichier_journal)});
    else
        dite = qui_tient(
            {debut + texte_de(" du journal manque peut-être à %s (voyez sa fin) :", nom_fichier_journal),
             debut + texte_de(" manque peut-être à %s (voyez sa fin) :", nom_fichier_journal)});
    montrer({couleur_rouge_clair,
             dite,
             {},
             &restantes,
             {pl ? "Elles sont aussi écrites en entier sur la sortie d'erreur."
                 : "Elle est aussi écrite en entier sur la sortie d'erreur."},
             "Une touche pour quitter"});
}

// What is at a file's name now, for the open file that was opened there:
// that file as the run left it, gone, another file, or the same file cut
// short or written over in place (a cp of an older copy).
enum class au_nom { meme, supprime, remplace, raccourci, recrit };

// The open file `f` at its name, still there: cut short or written over
// when `ecrase`, said by its size against `fin`, where the run's last write
// ended.
au_nom ecrasement(const systeme::fichier& f, bool ecrase, std::uint64_t fin) {
    systeme::etat_fichier e;
    if (!ecrase || systeme::etat(f, e) != 0) return au_nom::meme;
    return e.taille < fin ? au_nom::raccourci : au_nom::recrit;
}

au_nom ce_qui_est_au_nom(const systeme::fichier& f, const char* nom) {
    systeme::etat_fichier la, ouvert;
    // Asked once: on Windows the mark of a deletion is read with it.
    const int err = systeme::etat_au_nom(f, nom, la);
    if (systeme::etat(f, ouvert) != 0 || (err != 0 && err != ENOENT))
        return au_nom::meme;  // nothing known to say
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
    const char* comment = p.quoi == au_nom::supprime    ? " a été supprimé"
                          : p.quoi == au_nom::raccourci ? " a été raccourci"
                          : p.quoi == au_nom::recrit    ? " a été récrit sur place"
                                                        : " a été remplacé";
    const std::string quoi = p.nom + std::string(comment);
    std::string titre;
    if (n == 0)
        titre = quoi + " ; il ne tenait aucun" + (p.feminin ? "e " : " ") + p.objets + " de cette séance.";
    else if (p.quoi == au_nom::supprime)
        titre = quoi + " : " + std::to_string(n) + " " + p.objets + (pl ? "s" : "") + " de cette séance " +
                (pl ? "sont parti" : "est parti") + (p.feminin ? "e" : "") + (pl ? "s" : "") + " avec lui :";
    else
        titre = quoi + " : " + std::to_string(n) + " " + p.objets + (pl ? "s" : "") +
                " de cette séance n'y " + (pl ? "sont" : "est") + " plus :";
    std::string texte = titre;
    if (n > 0) {
        texte += ' ';
        texte += liste_de_fiches(p.perdues);
        texte += '.';
    }
    for (const std::string& s : p.suite)
        if (!s.empty()) {
            texte += ' ';
            texte += s;
        }
    etat.a_dire_en_sortie.push_back(texte);
    // A count too long for the row goes without "de cette séance".
    std::string court = titre;
    const std::string seance = " de cette séance";
    if (const std::size_t i = court.find(seance); i != std::string::npos) court.erase(i, seance.size());
    montrer({couleur_rouge_clair,
             qui_tient({titre, court}),
             {},
             &p.perdues,
             {p.suite[0], p.suite[1]},
             "Une touche pour quitter"});
}

// This run's finds that ESSAI.QRD, deleted or replaced (`q`), took with it,
// and what the journal at its name (`au_journal`, when `journal_lu`) still
// holds of them.
void perte_des_fiches(etat_releve& etat, au_nom q, const registre_numeros& au_journal, bool journal_lu) {
    fichier_fiches& fic = *etat.fic;
    perte p{nom_fichier_fiches, q, {}, "objet", false, {}};
    (void)fiches_de_la_seance(fic, fic.fichier, p.perdues);
    // Cut or written over: what the file held before is not known, only
    // what it holds now.
    if (q == au_nom::raccourci || q == au_nom::recrit) p.perdues = sauf(fic.ecrites, p.perdues);
    systeme::etat_fichier e;
    systeme::fichier la;
    bool cree = false;
    if (q == au_nom::remplace &&
        ouvrir_fichier_ordinaire(fic.nom.c_str(), systeme::ouverture::lecture, la, cree, e) == 0) {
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

// This run's journal lines that ESSAI.CSV, deleted or replaced (`qj`), took
// with it; `q` says what became of ESSAI.QRD.
void perte_des_lignes(etat_releve& etat, au_nom q, au_nom qj, const registre_numeros& au_journal,
                      bool journal_lu) {
    const journal_terrain& j = etat.journal;
    perte p{nom_fichier_journal, qj, {}, "ligne", true, {}};
    for (const fiche& f : etat.fic->ecrites) {
        bool gardee = false;  // said already, with the line whole
        for (const ligne_en_attente& l : j.en_attente)
            gardee = gardee || (l.carre == f.carre && l.numero == f.numero);
        if (!gardee && !(journal_lu && au_journal.au_journal(f))) p.perdues.push_back(f);
    }
    if (!p.perdues.empty() && q == au_nom::meme)
        p.suite[0] = std::string(nom_fichier_fiches) +
                     (p.perdues.size() > 1 ? " garde leurs objets" : " garde son objet") +
                     ", sans désignation ni mesures.";
    if (!p.perdues.empty() || qj == au_nom::supprime) dire_perte(etat, p);
}

// Before the files are let go: ESSAI.QRD or ESSAI.CSV deleted, replaced,
// cut short or written over since the last find takes this run's finds
// with it (on Linux at once, on Windows once its last handle is closed),
// never without a word. `journal_ecrase` is what the journal was found
// before the kept lines were written to it.
void verifier_avant_de_quitter(etat_releve& etat, au_nom journal_ecrase) {
    fichier_fiches& fic = *etat.fic;
    journal_terrain& j = etat.journal;
    au_nom q = fic.fichier.ouvert() ? ce_qui_est_au_nom(fic.fichier, fic.nom.c_str()) : au_nom::meme;
    au_nom qj = j.fichier.ouvert() ? ce_qui_est_au_nom(j.fichier, j.nom) : au_nom::meme;
    if (q == au_nom::meme) q = ecrasement(fic.fichier, fiches_ecrasees(fic), fic.fin_ecrite);
    if (qj == au_nom::meme) qj = journal_ecrase;
    if (q == au_nom::meme && qj == au_nom::meme) return;
    // The journal as it is at its name now; a deleted one holds nothing,
    // even while Windows keeps its name.
    registre_numeros au_journal;
    const bool journal_lu = qj != au_nom::supprime && lire_numeros_journal(j, au_journal) == 0;
    if (q != au_nom::meme) perte_des_fiches(etat, q, au_journal, journal_lu);
    if (qj != au_nom::meme) perte_des_lignes(etat, q, qj, au_journal, journal_lu);
}

void quitter(etat_releve& etat) {
    const journal_terrain& j = etat.journal;
    const au_nom ecrase = ecrasement(j.fichier, journal_ecrase(j), j.fin_ecrite);
    {
        const attente_dite attente(etat);
        ecrire_les_lignes_gardees(etat);
        verifier_avant_de_quitter(etat, ecrase);
    }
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
            // Lines kept while a spreadsheet's journal is at the name.
            if (!etat.journal.en_attente.empty()) proposer_remise_en_forme(etat);
            break;
        case console::touche::f4:
            dialogue_contexte(etat);
            break;
        case console::touche::f5:
            dialogue_retouche(etat);
            if (!etat.journal.en_attente.empty()) proposer_remise_en_forme(etat);
            break;
        case console::touche::shift_f10:
            quitter(etat);
            return 0;
        default:
            break;
        }
    }
}
