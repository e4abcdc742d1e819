/*
 * Defines the record layout of the user list and installs it in TMUsers's FmtListaTUH dataset at
 * construction, with cached updates enabled. ID_APP, ID_INST and ID_TUH together form the key. The
 * other stored fields are sized text or integers, and three calculated string fields build display
 * text from each row.
 */
#include "mobile/users/CUsers.h"

#include "dataset/convert.h"

namespace vx {

FieldDefs layoutListaTUH() {
    // Marks a field definition as part of the key and returns it.
    auto key = [](FieldDef f) {
        f.key = true;
        return f;
    };
    // Reads a text field trimmed, so the name parts below join without stray blanks.
    auto text = [](const RecordView& r, const char16_t* field) {
        return trimmed(r.asString(QStringView(field)));
    };
    return {key(FieldDef::string(QStringLiteral("ID_APP"), 5)),
            key(FieldDef::integer(QStringLiteral("ID_INST"))),
            key(FieldDef::integer(QStringLiteral("ID_TUH"))),
            FieldDef::string(QStringLiteral("EMAIL"), 80),
            FieldDef::string(QStringLiteral("LOGIN"), 80),
            FieldDef::string(QStringLiteral("HASLO"), 40),
            FieldDef::string(QStringLiteral("IMIE"), 50),
            FieldDef::string(QStringLiteral("NAZWISKO"), 50),
            FieldDef::integer(QStringLiteral("ID_DZL")),
            FieldDef::integer(QStringLiteral("GRUPA")),
            FieldDef::calculated(QStringLiteral("SOwner"), FieldType::String,
                                 [](const RecordView& r) {
                                     // A GRUPA that is not yet set gives just "Rola:", with no
                                     // group name.
                                     const QVariant g = r.value(u"GRUPA");
                                     // A row still without a role (being added) names none.
                                     return QVariant(QStringLiteral("Rola:") +
                                                     (g.isValid() ? nazwaGrupy(g.toInt()) : QString()));
                                 }),
            FieldDef::calculated(QStringLiteral("SOpis"), FieldType::String,
                                 [text](const RecordView& r) {
                                     // The group header: someone without a name (an owner who
                                     // registered with a login only) is known by the login.
                                     const QString nazwa =
                                         (text(r, u"IMIE") + u' ' + text(r, u"NAZWISKO")).trimmed();
                                     // For example, IMIE "Jan" and an empty NAZWISKO give "Jan".
                                     // If both are empty, the join leaves a single space, which
                                     // trims to empty, so LOGIN is shown.
                                     return QVariant(nazwa.isEmpty() ? text(r, u"LOGIN") : nazwa);
                                 }),
            FieldDef::calculated(QStringLiteral("SDzial"), FieldType::String,
                                 [](const RecordView&) { return QVariant(QStringLiteral("Dzial:")); })};
}

TMUsers::TMUsers(TServerMethodsClient* aServerMethodsClient) : TMobileVXSerwis(aServerMethodsClient) {
    FmtListaTUH.setFieldDefs(layoutListaTUH());
    FmtListaTUH.setCachedUpdates(true);
}

// Returns the new instance as the shared pointer type IMUsersPtr.
IMUsersPtr TMUsers::Create(TServerMethodsClient* aServerMethodsClient) {
    return std::make_shared<TMUsers>(aServerMethodsClient);
}

} // namespace vx
