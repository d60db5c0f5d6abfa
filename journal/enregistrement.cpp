// One find into ESSAI.QRD and the journal, under the record file's lock.

#include "journal/enregistrement.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "systeme/systeme.h"

namespace {

// One find's recording: what it does under the record file's lock, and what
// it learns there.
struct passe final : rappels_fiche {
    passe(journal_terrain& j_, const resultat_carre& r_, const objet_journal& o_, const char* alphabet_,
          char lettre_, const attente_objet& a_)
        : j(j_), r(r_), o(o_), alphabet(alphabet_), lettre(lettre_), a(a_), attente_d_avant(j.attente) {
        j.attente = [this](const char* nom) { return attendre_verrou(nom); };
    }
    ~passe() { j.attente = std::move(attente_d_avant); }
    passe(const passe&) = delete;
    passe& operator=(const passe&) = delete;

    // The journal is brought level and given the find's line under the same
    // lock as the record. Lines kept from earlier finds go first; while some
    // are left, the records they stand for get no line without readings.
    void avant(fichier_fiches& fic) override {
        if (!j.en_attente.empty()) err_attente = ecrire_en_attente(j, e.attente_ecrites);
        (void)lire_numeros_journal(j, fic.numeros);
        if (j.en_attente.empty()) {
            e.err_rattrapage = rattraper_journal(j, fic, e.rattrapees);
            e.reecrites = j.reecrites;
        }
    }
    void montrer_numero(std::int16_t numero) override {
        if (a.numero_pris) a.numero_pris(numero);
    }
    void apres(const bilan_fiche& b) override {
        fiche_ecrite = true;
        journaliser(b.numero);
        fin_d_attente();
    }
    bool attendre_verrou(const char* nom) override;
    void fin_d_attente() override;
    bool abandonne() const override { return abandon; }

    void journaliser(std::int16_t numero);
    void garder();

    journal_terrain& j;
    const resultat_carre& r;
    const objet_journal& o;
    const char* alphabet;
    char lettre;
    const attente_objet& a;
    std::function<bool(const char*)> attente_d_avant;  // the run's own, while the find waits its way
    objet_enregistre e;
    int err_attente = 0;  // why kept lines are still waiting
    std::optional<ligne_en_attente> ligne;
    std::optional<std::chrono::steady_clock::time_point> attente_debut;
    bool attente_dite = false;
    bool fiche_ecrite = false;  // giving up no longer gives the find up
    bool abandon = false;
};

// A lock held by another program: said within a second, then the operator
// is asked between two tries whether to give up.
bool passe::attendre_verrou(const char* nom) {
    const auto maintenant = std::chrono::steady_clock::now();
    if (!attente_debut) attente_debut = maintenant;
    if (!attente_dite && maintenant - *attente_debut >= std::chrono::milliseconds(300)) {
        attente_dite = true;
        if (a.dire_attente) a.dire_attente(nom, fiche_ecrite);
    }
    const int delai = attente_dite ? 50 : 5;
    if (!a.abandonne) {
        systeme::patienter(delai);
        return true;
    }
    if (!a.abandonne(delai)) return true;
    if (!fiche_ecrite) abandon = true;
    return false;
}

void passe::fin_d_attente() {
    if (attente_debut && a.fin_d_attente) a.fin_d_attente(attente_dite);
    attente_debut.reset();
    attente_dite = false;
}

void passe::garder() {
    if (!ligne || e.gardee) return;
    j.en_attente.push_back(*ligne);
    j.err_en_attente = e.err_journal;
    e.gardee = true;
}

// The recorded find's line in the journal, written under the record file's
// lock, so that both files end with the same find.
void passe::journaliser(std::int16_t numero) {
    objet_journal l = o;
    l.horodatage = systeme::horloge();  // when it is recorded, after any wait for the lock
    l.numero = numero;
    l.carre = r.carre;
    l.xcarre = r.xcarre;
    l.ycarre = r.ycarre;
    e.journalise = true;
    if (!position_grille(alphabet, lettre, o.chiffre_origine, r, l.est, l.nord)) {
        e.err_journal = err_hors_grille;
        return;
    }
    // Its id given once, kept with the line if the journal does not take it.
    std::string id;
    (void)nouvel_identifiant(id);  // none: ajout_journal tries again, and says why
    l.id = id;
    ligne = ligne_en_attente::de(l);
    // After the lines still waiting, never before them: while they wait it
    // is not tried, and kept with their reason, whatever it is.
    if (!j.en_attente.empty()) {
        e.err_journal = err_attente;
        e.changement_journal = j.changement;
        e.tableur = j.tableur;
        garder();
        return;
    }
    e.err_journal = ajout_journal_sans_sync(j, l);
    e.colonnes = j.colonnes_ligne;
    e.changement_journal = j.changement;
    e.tableur = j.tableur;
    if (ligne_a_garder(e.err_journal)) garder();
}

}  // namespace

objet_enregistre enregistrer_objet(fichier_fiches& fic, journal_terrain& j, const resultat_carre& r,
                                   const objet_journal& o, const char* alphabet, char lettre,
                                   const attente_objet& a) {
    passe p(j, r, o, alphabet, lettre, a);
    p.e.bilan = ajout_fiche(fic, r.carre, r.xcarre, r.ycarre, p);
    p.fin_d_attente();  // an abandoned wait's words too
    if (a.fiche_faite) a.fiche_faite(p.e);
    if (p.e.journalise && p.e.err_journal == 0) {
        p.e.err_journal = synchroniser_journal(j);
        if (ligne_a_garder(p.e.err_journal)) p.garder();
    }
    return std::move(p.e);
}
