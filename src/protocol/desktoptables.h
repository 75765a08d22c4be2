#pragma once
// The reference tables a desktop reads straight from the database: those of
// the module's lookups (accounts, histories, companies, branches, products,
// operation types, taxes) and those the shell's local cache copies. The
// shell caches no other table; the desktops' database role may read no other
// (ctbserver --create-reader-role).

#include <QStringList>

namespace proto {

const QStringList &desktopTables();

} // namespace proto
