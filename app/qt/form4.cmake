# The settings window's Qt pieces and their tests.
target_sources(mrx_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/form4.cpp ${CMAKE_CURRENT_LIST_DIR}/updown.cpp)

add_executable(form4_test ${CMAKE_CURRENT_LIST_DIR}/form4_test.cpp)
target_link_libraries(form4_test PRIVATE mrx_app mrx_sim Qt6::Test)
set_target_properties(form4_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME app.form4_test COMMAND form4_test)
set_tests_properties(app.form4_test PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
