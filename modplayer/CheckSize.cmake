# The size check now lives in cmake/StripAndCheckSize.cmake, with the function
# that strips a file and checks it (korvane_strip_and_check_size). This
# forwarder stays only until modplayer/Windows.cmake calls that function.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/StripAndCheckSize.cmake)
