# Sanitizer flags for the whole tree. The vptr check of UBSan cannot link
# against SOCI (its typeinfo is not exported), so it stays off.
if(CONV_SANITIZE STREQUAL "address")
  set(_san "-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
elseif(CONV_SANITIZE STREQUAL "thread")
  set(_san "-fsanitize=thread -fno-omit-frame-pointer")
elseif(CONV_SANITIZE STREQUAL "fuzzer")
  # clang only: instrument everything for libFuzzer; fuzz targets add -fsanitize=fuzzer.
  set(_san "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
elseif(NOT CONV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CONV_SANITIZE must be empty, address, thread or fuzzer")
endif()
if(DEFINED _san)
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${_san}")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${_san}")
  set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} ${_san}")
endif()
