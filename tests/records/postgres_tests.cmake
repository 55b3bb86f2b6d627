vantrel_add_test(postgres_tests THREADED
    postgres_store_tests.cpp
    postgres_spool_tests.cpp
    postgres_serial_tests.cpp
    ${PROJECT_SOURCE_DIR}/tests/common/PostgresServer.cpp
)
target_link_libraries(postgres_tests PRIVATE vantrel_records)
# Each station taking numbers is a process of its own.
target_compile_definitions(postgres_tests PRIVATE RECORDS_TEST_CLIENT="$<TARGET_FILE:records_test_client>")
add_dependencies(postgres_tests records_test_client)
