# SQLite for the Windows build, compiled from its amalgamation
# (tools/fetch-sqlite.sh fetches it and checks it; its folder comes in as
# VANTREL_SQLITE_AMALGAMATION). The Linux build links Debian's libsqlite3.
set(VANTREL_SQLITE_AMALGAMATION "" CACHE PATH "The folder holding SQLite's sqlite3.c and sqlite3.h")
if(NOT EXISTS "${VANTREL_SQLITE_AMALGAMATION}/sqlite3.c" OR NOT EXISTS "${VANTREL_SQLITE_AMALGAMATION}/sqlite3.h")
    message(FATAL_ERROR "The Windows build compiles SQLite from its amalgamation: run tools/fetch-sqlite.sh and pass "
                        "the folder it prints as -DVANTREL_SQLITE_AMALGAMATION=DIR "
                        "(now: '${VANTREL_SQLITE_AMALGAMATION}')")
endif()

enable_language(C)
add_library(vantrel_sqlite3 STATIC "${VANTREL_SQLITE_AMALGAMATION}/sqlite3.c")
# SQLite's own code is not held to this project's warnings.
target_compile_options(vantrel_sqlite3 PRIVATE -w)
target_compile_definitions(vantrel_sqlite3
    # Several threads of one process (a watch's runs) use the library at once.
    PUBLIC SQLITE_THREADSAFE=1
    # The stores load no code from files.
    PRIVATE SQLITE_OMIT_LOAD_EXTENSION
    # A double-quoted word is a name, never a string: a misspelt column is an error.
    PRIVATE SQLITE_DQS=0
    PRIVATE SQLITE_DEFAULT_MEMSTATUS=0)
target_include_directories(vantrel_sqlite3 SYSTEM PUBLIC "${VANTREL_SQLITE_AMALGAMATION}")
