// The one translation unit that compiles Boost.Asio (every target builds with
// BOOST_ASIO_SEPARATE_COMPILATION).
#include <boost/asio/impl/src.hpp>
