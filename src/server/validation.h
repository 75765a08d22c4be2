#pragma once
// The values a save stores, checked against the rules of their fields
// (proto::catalogue::ValueRule) before anything is written: an account of the
// last level of the account picture (of type 'A' where the automatic
// registration writes), a standard history that exists, a flag holding one of
// its letters, a branch or company code of its size in digits. The editor
// checks the same while a value is typed, so it never sends a value refused
// here; a client speaking the protocol on its own gets the whole save refused.

#include "protocol/catalogue.h"
#include "protocol/deltacells.h"
#include "protocol/packetcells.h"
#include "protocol/packet.h"

#include <QSqlDatabase>

namespace srv::validation {

// Every value of an inserted row and every changed value of a modified row;
// deleted rows store nothing. Throws ServerError naming the value, its column
// and its row (1 for the delta's first).
void checkDelta(QSqlDatabase &db, const proto::catalogue::DatasetSpec &dataset, const proto::Delta &delta);
// The same for a delta read straight from a call's bytes: the same refusals.
void checkDelta(QSqlDatabase &db, const proto::catalogue::DatasetSpec &dataset, const proto::DeltaCells &delta);
// Every value of every row of a packet stored as it is (read from a call as cells).
void checkPacket(QSqlDatabase &db, const proto::catalogue::DatasetSpec &dataset, const proto::PacketCells &packet);

} // namespace srv::validation
