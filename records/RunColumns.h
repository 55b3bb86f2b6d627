#pragma once
// The columns of a run's record as both stores keep them, and the writes by
// run id that both make: a SQLite file and a PostgreSQL server must agree on
// what a Begin sent after its Finish does, or a spool would not pass for the
// server it stands in for.
#include <string>
#include <string_view>

#include "text/Catalog.h"

// The columns of vantrel_runs in the order the stores send a record's values.
inline constexpr std::string_view kRunColumns[] = {"run_id",
                                                   "start_utc",
                                                   "end_utc",
                                                   "station",
                                                   "operator",
                                                   "port",
                                                   "usb_vendor",
                                                   "usb_product",
                                                   "usb_serial",
                                                   "file_name",
                                                   "file_sha256",
                                                   "version_written",
                                                   "device_version_before",
                                                   "serial_number",
                                                   "board_data",
                                                   "outcome",
                                                   "exit_status",
                                                   "bytes",
                                                   "seconds",
                                                   "retries"};

// "run_id, start_utc, ..., retries".
std::string RunColumnList();
// What both stores say of a record or a number asked for without a run id
// (NewRunId gives none when the system's random source fails).
inline constexpr char kNoRunId[] = TR_NOOP("the run has no id: the system's random source gave none");

// The run's record as it starts, the values numbered cMark1, cMark2, ...
// ('?' for SQLite, '$' for PostgreSQL). It fills a record no further than
// begun (one TakeSerial may have made) and leaves an ended one as it is: a
// Begin sent again after its Finish must not make the run look unended.
// Either write keeps the serial number TakeSerial marked spent by the run
// when the record holds none.
std::string RunBeginSql(char cMark);
// The run's ended record, replacing what the store holds of it.
std::string RunFinishSql(char cMark);
