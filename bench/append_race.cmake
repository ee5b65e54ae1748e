# Saving while another program appends to the file: how many of its lines a save loses.
add_executable(append_race ${CMAKE_CURRENT_LIST_DIR}/append_race.cpp)
qeltcfg_internal(append_race)
target_link_libraries(append_race PRIVATE qeltcfg_core)
