# A program that takes serial numbers from a server, so that a test can run
# several processes against one counter.
add_executable(postgres_taker postgres_taker.cpp)
target_link_libraries(postgres_taker PRIVATE vantrel_records)
vantrel_add_test(postgres_tests THREADED
    postgres_store_tests.cpp
    postgres_spool_tests.cpp
    postgres_serial_tests.cpp
    ${PROJECT_SOURCE_DIR}/tests/common/PostgresServer.cpp
)
target_link_libraries(postgres_tests PRIVATE vantrel_records)
target_compile_definitions(postgres_tests PRIVATE VANTREL_POSTGRES_TAKER="$<TARGET_FILE:postgres_taker>")
add_dependencies(postgres_tests postgres_taker)
