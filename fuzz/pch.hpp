// The common headers of the fuzz build's files, compiled once into a precompiled header that every
// file of scripts/fuzz.sh starts from (the CMake builds' own list is in cmake/QuorvPch.cmake; Asio
// stays out here: three of these files use it, header-only, and its error header would give every
// file its static objects).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <boost/describe/class.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
