// The one translation unit that compiles Asio's TLS support, for the modules that speak TLS through Asio.
#include <boost/asio/ssl/impl/src.hpp>
