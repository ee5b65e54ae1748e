# FillFaceList into a sorted combo box: a fixed list of 20,000 faces beside std::sort, and
# this machine's fontconfig beside fc-list.
qeltcfg_add_benchmark(faces_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/faces_bench.cpp)
