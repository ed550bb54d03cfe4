# The contract checks of every fuzz target, as one library: the fuzz programs and the
# regression test that replays the corpora and kept crashes both link it.
if(NOT TARGET corvane_fuzz_contracts)
  set(_dir ${CMAKE_CURRENT_LIST_DIR}/contracts)
  add_library(corvane_fuzz_contracts STATIC
    ${_dir}/contract.cpp ${_dir}/targets.cpp
    ${_dir}/vault_document.cpp ${_dir}/iso_time.cpp ${_dir}/sealed_string.cpp ${_dir}/item_envelope.cpp
    ${_dir}/recovery_key.cpp ${_dir}/totp_secret.cpp
    ${_dir}/import_text.cpp ${_dir}/xlsx_rows.cpp ${_dir}/export_files.cpp
    ${_dir}/breach_range.cpp ${_dir}/service_answer.cpp)
  corvane_target(corvane_fuzz_contracts)
  target_include_directories(corvane_fuzz_contracts PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(corvane_fuzz_contracts PUBLIC corvane_vault corvane_passwords corvane_import
    corvane_breach corvane_api PRIVATE QuaZip::QuaZip)
endif()
