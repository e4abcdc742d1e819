#pragma once
// Who may do what: the role codes a user's GRUPA holds, the kinds of screen the role table has a
// column for, and the access of each role on each kind. The client uses the table to grey out what
// its user cannot change; the server uses the same table to refuse it.
namespace vx::wire {

enum Role { RoleOwner = 0, RoleAdmin = 1, RoleUser = 2, RoleGuest = 3 };

enum ScreenKind {
    ScreenGeneral = 0,
    ScreenRegister = 1,
    ScreenEvents = 2,
    ScreenAttachments = 3, // of columns, catalogue cards and events alike
    ScreenCatalogue = 4,
};

// Ordered: each level includes the ones below it.
enum class Access { Deny = 0, ReadOnly = 1, Edit = 2, Admin = 3 };

// A user adds and edits events and attachments but only reads the register and the catalogue; a
// guest only reads. Outside the four roles and the five screen kinds nothing is granted.
constexpr Access access(int role, int screen) {
    using enum Access;
    constexpr Access table[4][5] = {
        {Admin, Admin, Admin, Admin, Admin},
        {Edit, Edit, Edit, Edit, Edit},
        {Deny, ReadOnly, Edit, Edit, ReadOnly},
        {Deny, ReadOnly, ReadOnly, ReadOnly, ReadOnly},
    };
    if (role < RoleOwner || role > RoleGuest || screen < ScreenGeneral || screen > ScreenCatalogue)
        return Deny;
    return table[role][screen];
}

} // namespace vx::wire
