// Boost's headers come first here, before any header of the C++ runtime could bring
// <pthread.h>: every file of the build must still see the same kind of thread in Asio, or an
// io_context started in one file and destroyed in another corrupts memory (CMakeLists.txt).
#include <boost/asio/detail/thread.hpp>

#include <type_traits>

static_assert(std::is_same_v<boost::asio::detail::thread, boost::asio::detail::posix_thread>,
              "Asio must use POSIX threads in every file of a MinGW build");
