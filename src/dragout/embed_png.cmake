# Writes a C++ source that holds the bytes of INPUT as quorv::dragout::drag_preview_png().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from drag_preview.png; do not edit.\n"
  "#include \"dragout/preview_icon.hpp\"\n\n"
  "namespace quorv::dragout {\n"
  "namespace {\nconstexpr std::uint8_t kBytes[] = {${bytes}};\n}\n"
  "std::span<const std::uint8_t> drag_preview_png() { return kBytes; }\n"
  "}  // namespace quorv::dragout\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
