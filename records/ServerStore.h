#pragma once
// The store of a line of stations: a PostgreSQL server, with the local
// SQLite spool at strSpoolPath keeping the records made while the server
// cannot be reached.
#include <memory>
#include <string>

#include "records/RecordStore.h"

CResult<std::unique_ptr<CRecordStore>> OpenServerStore(const std::string& strTarget, const std::string& strSpoolPath);
