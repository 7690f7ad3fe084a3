// The one translation unit that compiles Boost.Beast (every target builds with
// BOOST_BEAST_SEPARATE_COMPILATION).
#include <boost/beast/src.hpp>
