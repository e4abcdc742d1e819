#pragma once
// Every remote method of the server, registered by family. A new family is one file with one
// add… function listed in registerAll.
#include "appserver/core/registry.h"

namespace vx::mail {
class Mailer;
}

namespace vx::methods {

void addSystem(server::Registry& r);      // DSAdmin, EchoString, ReverseString, VersionControl, FTPParam
void addAccounts(server::Registry& r);    // sign-in, account, password, profile, activity log
void addUsers(server::Registry& r);       // the tenant's users
void addRegister(server::Registry& r);    // columns and their equipment positions
void addCatalogue(server::Registry& r);   // catalogue cards and units of measure
void addEvents(server::Registry& r);      // events and event types
void addAttachments(server::Registry& r); // attachments
void addLists(server::Registry& r);       // pick lists, keys and numbers, names, scan descriptions
void addMail(server::Registry& r, const mail::Mailer& mailer); // MailMain
void addWdrQR(server::Registry& r);                            // QR label sheets: a column, a list
void addWdrRzd(server::Registry& r);                           // event report
void addFirm(server::Registry& r);                             // the firm's settings
void addInspections(server::Registry& r);  // the inspection schedule and what it makes due
void addWdrPrzeglady(server::Registry& r); // the crew's worksheet of due inspections
// history::addHistoryMethods and trash::addTrashMethods: history, journal and trash

// `mailer` must outlive the registry's use.
void registerAll(server::Registry& r, const mail::Mailer& mailer);

} // namespace vx::methods
