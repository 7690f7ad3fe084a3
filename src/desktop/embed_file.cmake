# Writes a C++ source that holds the bytes of INPUT as quorv::desktop::<SYMBOL>().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT_NAME}; do not edit.\n"
  "#include \"desktop/tray_icon.hpp\"\n\n"
  "namespace quorv::desktop {\n"
  "namespace {\nconstexpr std::uint8_t kBytes[] = {${bytes}};\n}\n"
  "std::span<const std::uint8_t> ${SYMBOL}() { return kBytes; }\n"
  "}  // namespace quorv::desktop\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
