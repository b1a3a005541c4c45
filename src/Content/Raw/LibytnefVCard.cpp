// The vCard 2.1 text of a contact nested in a TNEF file.
#include <array>
#include <cstdio>

#include "LibytnefNestedHelper.h"

namespace vantor {

namespace {

struct FormatRow {
    const char* format;
    unsigned int id;
};

// The rows are written in this order, and some labels occur twice for different ids. The array
// size must match the number of rows: a spare row would hold a null format.
constexpr std::array<FormatRow, 19> telephone_rows = {{
    {"TEL;X-EVOLUTION-CALLBACK:%@\n", 0x3A02}, {"TEL;PREF:%@\n", 0x3A1A},
    {"TEL;CELL:%@\n", 0x3A1C},                 {"TEL;X-EVOLUTION-RADIO:%@\n", 0x3A1D},
    {"TEL;CAR:%@\n", 0x3A1E},                  {"TEL;VOICE:%@\n", 0x3A1F},
    {"TEL;PAGER:%@\n", 0x3A21},                {"TEL;X-EVOLUTION-TELEX:%@\n", 0x3A2C},
    {"TEL;ISDN:%@\n", 0x3A2D},                 {"TEL;HOME:%@\n", 0x3A2F},
    {"TEL;X-EVOLUTION-TTYTDD:%@\n", 0x3A4B},   {"TEL;HOME;VOICE:%@\n", 0x3A09},
    {"TEL;X-EVOLUTION-ASSISTANT:%@\n", 0x3A2E}, {"TEL;WORK:%@\n", 0x3A57},
    {"TEL;WORK:%@\n", 0x3A08},                 {"TEL;WORK;VOICE:%@\n", 0x3A1B},
    {"TEL;PREF;FAX:%@\n", 0x3A23},             {"TEL;WORK;FAX:%@\n", 0x3A24},
    {"TEL;HOME;FAX:%@\n", 0x3A25},
}};

// The order of the ids is the order of the address parts in the output, so it must not change.
struct AddressRow {
    const char* start;
    std::array<unsigned int, 6> ids;  // post-office box, street, city, state, postal code, country
};

constexpr std::array<AddressRow, 3> address_rows = {{
    {"ADR;QUOTED-PRINTABLE;WORK:", {0x3A2B, 0x3A29, 0x3A27, 0x3A28, 0x3A2A, 0x3A26}},
    {"ADR;QUOTED-PRINTABLE;HOME:", {0x3A5E, 0x3A5D, 0x3A59, 0x3A5C, 0x3A5B, 0x3A5A}},
    {"ADR;QUOTED-PRINTABLE;OTHER:", {0x3A64, 0x3A63, 0x3A5F, 0x3A62, 0x3A61, 0x3A60}},
}};

}  // namespace

// Builds the card from top to bottom. Names, addresses and numbers come mostly through S, which
// finds ordinary and named properties alike and returns UTF-8 text.
std::string LibytnefNestedHelper::SaveVCard(const TNEFStruct& tnef) {
    using H = LibytnefNestedHelper;
    const MAPIProps& props = tnef.MapiProperties;
    auto S = [&](unsigned int id) { return H::stringFromMapiProp(props, id); };

    auto name = S(0x3001);
    // Falls back to the company name, which also fills ORG below. If that is absent too, name is
    // unset and neither FN nor N is written.
    if (!name || name->empty()) name = S(0x3A16);
    std::string out = "BEGIN:VCARD\nVERSION:2.1\n";
    if (name) {
        out += format_with("FN:%@\n", *name);
        out += "N:";
        // Absent parts stay empty but keep their semicolon, because a reader tells the parts apart
        // by position: "Doe" and "Ann" alone give "N:Doe;Ann;;;".
        for (unsigned int id : {0x3A11u, 0x3A06u, 0x3A44u, 0x3A45u}) out += S(id).value_or("") + ";";
        out += S(0x3A05).value_or("") + "\n";
    }
    appendStringProperty(out, tnef, 0x3A4F, "NICKNAME:%@\n");
    appendUserStringProperty(out, tnef, 0x8554, "MAILER:Microsoft Outlook %@\n");
    appendStringProperty(out, tnef, 0x3A48, "X-EVOLUTION-SPOUSE:%@\n");
    appendStringProperty(out, tnef, 0x3A4E, "X-EVOLUTION-MANAGER:%@\n");
    appendStringProperty(out, tnef, 0x3A30, "X-EVOLUTION-ASSISTANT:%@\n");
    if (auto company = S(0x3A16); company && !company->empty()) {
        out += "ORG:" + *company;
        if (auto department = S(0x3A18); department && !department->empty()) out += ";" + *department;
        out += "\n";
    }
    appendStringProperty(out, tnef, 0x3A19, "X-EVOLUTION-OFFICE:%@\n");
    appendStringProperty(out, tnef, 0x3A17, "TITLE:%@\n");
    appendStringProperty(out, tnef, 0x3A46, "ROLE:%@\n");
    appendStringProperty(out, tnef, 0x1000, "NOTE:%@\n");
    if (auto body = bytes_of(tnef.body); body.size > 0) {
        out += "NOTE;QUOTED-PRINTABLE:";
        // Picks the overload for raw property bytes, which leaves out the closing byte and decodes
        // the rest.
        appendQuoted(out, body);
        out += "\n";
    }
    for (const auto& row : address_rows) {
        std::array<std::optional<std::string>, 6> values;
        bool any = false;
        for (std::size_t i = 0; i < 6; ++i) {
            values[i] = S(row.ids[i]);
            any = any || values[i].has_value();
        }
        // One part that is present is enough for an ADR line; with none, the whole address is
        // skipped.
        if (!any) continue;
        out += row.start;
        for (std::size_t i = 0; i < 6; ++i) {
            // The double semicolon leaves the extended-address field empty, for which there is no
            // id. Street "1 Main St" and city "Rome" alone give ";;1 Main St;Rome;;;".
            if (i == 1) out += ";;";
            else if (i > 1) out += ";";
            if (values[i]) appendQuoted(out, std::string_view(*values[i]));
        }
        out += "\n";
    }
    for (const auto& row : telephone_rows) appendStringProperty(out, tnef, row.id, row.format);
    for (auto [first, second] : {std::pair{0x8083u, 0x8084u}, {0x8093u, 0x8094u}, {0x80A3u, 0x80A4u}}) {
        auto mail = S(first);
        // The second id of a pair is tried only when the first is absent. Each pair adds at most
        // one EMAIL line.
        if (!mail) mail = S(second);
        if (mail && !mail->empty()) out += format_with("EMAIL:%@\n", *mail);
    }
    appendStringProperty(out, tnef, 0x3A51, "URL:%@\n");
    appendStringProperty(out, tnef, 0x80D8, "FBURL:%@\n");
    for (auto [prefix, id] : {std::pair{"BDAY:", 0x3A42u}, {"X-EVOLUTION-ANNIVERSARY:", 0x3A41u}}) {
        auto value = find_property(props, prop_tag(pt_systime, id));
        if (!value) continue;
        if (auto date = system_time_to_dtr(*value)) {
            char buffer[32];
            // Only the date part is kept, with month and day padded to two digits: 7 April 1980
            // gives "1980-04-07".
            std::snprintf(buffer, sizeof buffer, "%i-%02i-%02i\n", date->wYear, date->wMonth, date->wDay);
            out += prefix;
            out += buffer;
        }
    }
    if (auto notes = S(0x3FD9)) {
        out += "NOTES:";
        // Keeps the value on one line by turning its line feeds into "=0A".
        appendQuoted(out, std::string_view(*notes));
        out += "\n";
    }
    if (auto impp = S(0x8062)) out += format_with("IMPP:%@\n", *impp);
    out += "END:VCARD\n";
    return out;
}

}  // namespace vantor
