#pragma once
// What the cache manager's statements share: the identity of a study or patient is bound
// as server nickname, site key and UID.

#include "foundation/ObjID.h"
#include "foundation/SQLiteCommand.h"

namespace cachesql {

// Binds server nickname, site key and UID of the identity from parameter `first` on.
inline void BindIdentity(SQLiteCommand& command, int first, const CObjID& id)
{
    command.BindText(first, id.GetServerNick());
    command.BindText(first + 1, id.GetFacility().GetKey());
    command.BindText(first + 2, id.GetUID());
}

// Runs a statement without rows whose three parameters are the identity.
inline void RunForIdentity(SQLiteCommand& command, const char* sql, const CObjID& id)
{
    command.SetCommandText(sql);
    command.Prepare();
    BindIdentity(command, 1, id);
    command.ExecuteNonQuery(true);
}

// Makes the command ready for `sql`: the statement it still holds prepared for that text is
// rewound (the rows of one batch), any other is replaced.
inline void PrepareOnce(SQLiteCommand& command, const char* sql)
{
    if (command.IsPrepared() && command.GetCommandText() == sql) {
        command.Reset();
        return;
    }
    command.SetCommandText(sql);
    command.Prepare();
}

}  // namespace cachesql
