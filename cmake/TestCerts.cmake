# A throw-away certificate authority and a server certificate for 127.0.0.1,
# ::1 and localhost, generated at build time for the tests, the stand-in service
# and the demo. Nothing here is committed.
set(TESTCERT_DIR ${CMAKE_BINARY_DIR}/testcerts)
set(TESTCERT_OUTPUTS ${TESTCERT_DIR}/ca.pem ${TESTCERT_DIR}/server.pem ${TESTCERT_DIR}/server.key)
add_custom_command(
    OUTPUT ${TESTCERT_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESTCERT_DIR}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-test-certs ${TESTCERT_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-test-certs
    COMMENT "Generating the test certificate authority")
add_custom_target(larkspan_testcerts ALL DEPENDS ${TESTCERT_OUTPUTS})
