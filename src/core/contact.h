#pragma once
// One contact of the log as the texts of its stored columns: what the entry form shows, what a
// save writes into a row of `contacts`, and what a stored row gives back for editing. The
// members carry the names of the columns, and CONTACT_COLUMNS pairs each column name with its
// member: storage binds and reads the columns by name through it, and the column list of the
// log's files (contact_columns()) is read from it.

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrane {

struct Contact {
    QString progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, pays, locator, canal,
        frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, mode;
};

// A column of `contacts` and the member of Contact that holds it; no member for the stamps
// (created_at, updated_at), which the program writes itself at each save.
struct ContactColumn {
    std::string_view name;
    QString Contact::*member;
};

// Every column of `contacts` but `id`, in the table's order for a database created by this
// version.
inline constexpr std::array<ContactColumn, 21> CONTACT_COLUMNS{{
    {"progressive", &Contact::progressive},
    {"date_qso", &Contact::date_qso},
    {"heure_qso", &Contact::heure_qso},
    {"indicatif", &Contact::indicatif},
    {"prenom", &Contact::prenom},
    {"nom", &Contact::nom},
    {"ville", &Contact::ville},
    {"departement", &Contact::departement},
    {"pays", &Contact::pays},
    {"locator", &Contact::locator},
    {"canal", &Contact::canal},
    {"frequence", &Contact::frequence},
    {"signal_recu", &Contact::signal_recu},
    {"pwr", &Contact::pwr},
    {"distance_km", &Contact::distance_km},
    {"azimut", &Contact::azimut},
    {"expedition", &Contact::expedition},
    {"notes", &Contact::notes},
    {"created_at", nullptr},
    {"updated_at", nullptr},
    {"mode", &Contact::mode},
}};

// The column name as a QString.
inline QString column_name(const ContactColumn &column)
{
    return QString::fromLatin1(column.name.data(), qsizetype(column.name.size()));
}

// The table holds each member of Contact once: as many distinct members as Contact has.
consteval bool every_member_once()
{
    int members = 0;
    for (std::size_t i = 0; i < CONTACT_COLUMNS.size(); ++i) {
        if (!CONTACT_COLUMNS[i].member)
            continue;
        ++members;
        for (std::size_t j = 0; j < i; ++j) {
            if (CONTACT_COLUMNS[j].member == CONTACT_COLUMNS[i].member)
                return false;
        }
    }
    return members * sizeof(QString) == sizeof(Contact);
}
static_assert(every_member_once(), "each member of Contact has one column in CONTACT_COLUMNS");

} // namespace kestrane
