#pragma once
// The server calls of the history, the journal and the trash. Each fills a table the list shows
// (layoutHistorii / layoutKosza) and is meant for a form's worker: values in, a table out.
#include "mobile/server/CMobileVXSerwis.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <memory>

namespace vx {

// What the journal is narrowed to; an invalid date or 0 / empty: no bound.
struct TFiltrDziennika {
    QDate Od, Do;
    int IdTuh = 0;
    QString Tabela; // "RSR", "RZD", …
};

class TMHistoria : public TMobileVXSerwis {
public:
    explicit TMHistoria(TServerMethodsClient* aServerMethodsClient) : TMobileVXSerwis(aServerMethodsClient) {}
    static std::shared_ptr<TMHistoria> Create(TServerMethodsClient* aServerMethodsClient) {
        return std::make_shared<TMHistoria>(aServerMethodsClient);
    }

    // The history of one record (table code and key), newest first.
    void Historia(MemTable& aTabela, const QString& aKod, int aKlucz);
    // The firm's journal, newest first, at most kLimitDziennika rows.
    void Dziennik(MemTable& aTabela, const TFiltrDziennika& aFiltr);
    // The trash, newest first; its period becomes the one the delete questions name.
    void Kosz(MemTable& aTabela);
    // A refusal is shown by the service; true when it happened.
    bool Przywroc(int aIdKosz);
    bool UsunTrwale(int aIdKosz);
    // The firm's users for the journal's filter: key and the name shown, in the list's order.
    QList<QPair<int, QString>> Uzytkownicy();

private:
    void wczytaj(TFDJSONDataSetsPtr aPaczka, MemTable& aTabela, const QString& aNazwa);
    bool wykonaj(bool (TServerMethodsClient::*aMetoda)(const QString&, const QString&, QString&),
                 int aIdKosz);
};

using IMHistoriaPtr = std::shared_ptr<TMHistoria>;

} // namespace vx
