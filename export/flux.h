// Inside the export room only: the pipeline commande_export wires, the
// journal's reader and the writers that take one find at a time. A first
// reading keeps what a later line changes (registre_objets in
// export/interne.h), so that each find is given as it now stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export/export.h"
#include "journal/format.h"

// Reads a journal from `lire` (up to n bytes into the buffer: the count, 0
// at the end, -1 on an error with errno set), one record at a time in a
// buffer of a few lines.
class lecteur_journal {
public:
    using source = std::function<long(char*, std::size_t)>;
    using avertir = std::function<void(const avertissement&)>;
    lecteur_journal(source lire, avertir a);
    ~lecteur_journal();
    lecteur_journal(const lecteur_journal&) = delete;
    lecteur_journal& operator=(const lecteur_journal&) = delete;

    // Reads the first line: one of formes_entete, or 0 when the text is empty (vide())
    // or not a journal: nothing more is read then.
    std::size_t entete();
    // How the header says the lines are written (a spreadsheet's dialect).
    const entete_lue& dialecte() const;
    bool vide() const;
    // The next find, placed; damaged lines, and finds whose tape readings
    // disagree with them, are told to `avertir` on the way. False at the end
    // of the text, or on a read error (erreur() then gives the errno value).
    bool suivant(objet_lu& o);
    int erreur() const;
    // A line that is not UTF-8 is read as Windows-1252, with a warning of its
    // own; after this call without one (the whole text is, said once).
    void tout_en_windows_1252();

private:
    struct etat;
    std::unique_ptr<etat> e_;
};

// ---- Writers

// Each writer appends to `sortie`, which the caller empties when it likes.
// GeoJSON and the plan leave out finds without a place; the CSV keeps them
// with empty coordinates. Nothing is written before the first find; with
// none at all, fin() writes GeoJSON's empty collection or the CSV's header.
class ecrivain {
public:
    virtual ~ecrivain() = default;
    virtual void objet(const objet_lu& o, std::string& sortie) = 0;
    virtual void fin(std::string& sortie) = 0;
    // At the end of a reading of the journal, before fin(): true when the
    // writer wants every find again, from the first (the plan reads the
    // journal three times, so that it keeps no find in memory).
    virtual bool encore(std::string&) { return false; }
    // After fin(): what the output could not hold, in French for stderr.
    virtual std::string bilan() const { return {}; }
    // The station of the finds given from now on.
    virtual void changer_station(std::string_view nom) = 0;
    // Before the first find: the widest header form among the journals, so
    // that a table keeps every column any of them holds.
    virtual void colonnes_des_journaux(std::size_t) {}
    // A label two finds hold, known once every find is given, before fin().
    virtual void doublon(const std::string&, std::int32_t) {}
    // Before the first find: every line of the journals is given, each
    // saying whether it is its find as it now stands (objet_lu::actuel).
    virtual void historique() {}
    // Before the first find: how many withdrawn finds are left out.
    virtual void objets_retires(std::size_t) {}
    // Called by a long fin() whenever `sortie` grows past a few pages, so
    // that the caller can write it out and empty it.
    std::function<void()> vider;
};

std::unique_ptr<ecrivain> ecrivain_geojson(const calage& c, std::string_view station);
std::unique_ptr<ecrivain> ecrivain_csv(const calage& c, std::string_view station);
// The CSV's columns for a spreadsheet in a French locale (";", decimal commas).
std::unique_ptr<ecrivain> ecrivain_tableur(const calage& c, std::string_view station);
// The record file's format, one find a line as ESSAI.QRD holds it
// (survey/fiches.h): number, X, Y and square; the finds whose square or
// numbers that format cannot hold are counted in bilan().
std::unique_ptr<ecrivain> ecrivain_qrd();
// An A4 plan of the finds in the grid frame, from three readings of the
// journal; its memory does not grow with the journal. `titre` names it. At
// the scale 1:echelle when given and the drawing fits the page, else at the
// scale that fills the page.
std::unique_ptr<ecrivain> ecrivain_svg(const calage& c, std::string_view station, std::string_view titre,
                                       double echelle = 0);

// The section (options_coupe in export/export.h). Whether it draws the
// find: placed, with a depth, in the band.
bool dans_la_coupe(const options_coupe& oc, const objet_lu& o);
std::unique_ptr<ecrivain> ecrivain_coupe(const calage& c, std::string_view station, std::string_view titre,
                                         const options_coupe& oc);
